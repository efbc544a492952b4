import { badRequest } from './errors.ts';

export type JsonObject = Record<string, unknown>;

export function requireObject(body: unknown): JsonObject {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) {
    throw badRequest('Ожидается JSON-объект в теле запроса.');
  }
  return body as JsonObject;
}

export function requireString(body: JsonObject, name: string, opts: { max?: number; allowEmpty?: boolean } = {}): string {
  const value = body[name];
  if (typeof value !== 'string') throw badRequest(`Поле «${name}» обязательно.`, { field: name });
  if (!opts.allowEmpty && value.length === 0) throw badRequest(`Поле «${name}» не может быть пустым.`, { field: name });
  if (value.length > (opts.max ?? 4096)) throw badRequest(`Поле «${name}» слишком длинное.`, { field: name });
  return value;
}

/** A positive safe integer from its decimal text (no sign, no leading zero), else null. */
export function parseId(text: string | null | undefined): number | null {
  if (!text || !/^[1-9][0-9]{0,15}$/.test(text)) return null;
  const n = Number(text);
  return Number.isSafeInteger(n) ? n : null;
}
