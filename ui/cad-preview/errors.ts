// A preview failure carries one short code; the screen shows only the user text it maps to.

export class PreviewError extends Error {
  constructor(readonly code: string) {
    super(code);
    this.name = 'PreviewError';
  }
}

export function codeOf(err: unknown, fallback: string): string {
  return err instanceof PreviewError ? err.code : fallback;
}
