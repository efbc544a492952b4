// A local date-time of the organisation's time zone as an instant. Times that a clock change skips
// do not exist and are refused rather than silently moved.

export const TIME_TEXT = {
  required: 'Укажите дату и время начала.',
  missing: 'Такого местного времени нет в календаре предприятия. Выберите другое время.',
  invalid: 'Некорректная дата.',
} as const;

const LOCAL = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/;

function render(ms: number, timeZone: string): string {
  const parts: Record<string, string> = {};
  for (const p of new Intl.DateTimeFormat('en-CA', {
    timeZone, hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit',
  }).formatToParts(new Date(ms))) parts[p.type] = p.value;
  return `${parts.year}-${parts.month}-${parts.day}T${parts.hour}:${parts.minute}`;
}

const asUtc = (text: string) => Date.parse(`${text}:00Z`);

/** The UTC instant (ISO text) of a local time, or an error text. */
export function localToInstant(text: string, timeZone: string): { ok: true; iso: string } | { ok: false; error: string } {
  const m = LOCAL.exec(text);
  if (!m) return { ok: false, error: TIME_TEXT.required };
  const wanted = asUtc(text);
  const [, y, mo, d, h, mi] = m.map(Number);
  const exact = new Date(wanted);
  if (Number.isNaN(wanted) || exact.getUTCFullYear() !== y || exact.getUTCMonth() + 1 !== mo || exact.getUTCDate() !== d ||
    exact.getUTCHours() !== h || exact.getUTCMinutes() !== mi) {
    return { ok: false, error: TIME_TEXT.invalid };
  }
  let guess = wanted;
  try {
    for (let i = 0; i < 4; i += 1) guess += wanted - asUtc(render(guess, timeZone));
    if (render(guess, timeZone) !== text) return { ok: false, error: TIME_TEXT.missing };
  } catch {
    return { ok: false, error: TIME_TEXT.invalid };
  }
  return { ok: true, iso: new Date(guess).toISOString() };
}

/** The local date-time text (for the field) of an instant in the zone. */
export function instantToLocal(iso: string, timeZone: string): string {
  return render(Date.parse(iso), timeZone);
}
