// Sends the lines of one grouped order one after another, each checked before the next goes. A failure
// stops the chain for good: a line whose outcome is unknown must not be sent again under a new number.

import { failureText, sameAsSent, type LineBody } from './lines';
import { CREATE_TEXT } from './texts';

export interface SendDeps {
  /** POST of one line; resolves with the answer body. */
  post(body: LineBody): Promise<unknown>;
  /** Fresh read of a created order (a plant checks every line against it). */
  read(id: number): Promise<unknown>;
  /** The organisation and session the dialog was opened in, as a comparable text. */
  context(): string;
  /** True for a plant's dialog: answers and fresh reads must equal what was sent. */
  plant: boolean;
  onProgress?(done: number): void;
}

export type SendResult = { ok: true; ids: number[] } | { ok: false; text: string; ids: number[] };

const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;
const record = (v: unknown): Record<string, unknown> =>
  v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

export async function sendLines(bodies: LineBody[], group: string, deps: SendDeps): Promise<SendResult> {
  const start = deps.context();
  const ids: number[] = [];
  const fail = (message: string): SendResult => ({ ok: false, text: failureText(message, ids.length, bodies.length, group), ids });
  for (const body of bodies) {
    if (deps.context() !== start) return fail(CREATE_TEXT.context);
    let answer: Record<string, unknown>;
    try {
      answer = record(await deps.post(body));
    } catch (e) {
      return fail(e instanceof Error ? e.message : String(e));
    }
    if (deps.context() !== start) return fail(CREATE_TEXT.context);
    if (!isId(answer.id)) return fail(CREATE_TEXT.idMissing);
    const id = answer.id;
    if (deps.plant) {
      if (!sameAsSent(answer, body)) return fail(CREATE_TEXT.otherPlant);
      let fresh: Record<string, unknown>;
      try {
        fresh = record(await deps.read(id));
      } catch {
        return fail(CREATE_TEXT.freshRead);
      }
      const steps = fresh.steps;
      if (fresh.id !== id || !sameAsSent(fresh, body) || !Array.isArray(steps) || steps.length === 0) return fail(CREATE_TEXT.freshRead);
    }
    ids.push(id);
    deps.onProgress?.(ids.length);
  }
  return { ok: true, ids };
}
