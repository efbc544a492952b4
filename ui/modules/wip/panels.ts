// The summary panels of the work-in-progress screen, as plain data for the components to draw.
import type { AndonSignal, Buffer, WipLot } from './api';
import { displayDecimal, scaled, scaledNumber, unscaled } from './decimal';

export const PANEL_TEXT = {
  badAges: 'Есть партии без корректного возраста; они остаются в исходном списке.',
  unknownShare: 'Доля занятости неизвестна: нет подтверждённого положительного предела.',
  unknownCreated: 'Время создания неизвестно',
  escalated: 'эскалирован',
  notEscalated: 'эскалация не подтверждена',
} as const;

export interface AgeBar {
  lot: WipLot;
  /** Share of the oldest age (at least one hour), 0..1. */
  share: number;
}

/** Lots with a finite non-negative age, oldest first, each relative to the oldest; and whether any lot had no valid age. */
export function ageBars(lots: WipLot[]): { bars: AgeBar[]; badAges: boolean } {
  const valid = lots.filter((l) => typeof l.age_hours === 'number' && Number.isFinite(l.age_hours) && l.age_hours >= 0);
  const sorted = [...valid].sort((a, b) => (b.age_hours as number) - (a.age_hours as number));
  const top = Math.max(1, sorted[0]?.age_hours ?? 1);
  return { bars: sorted.map((lot) => ({ lot, share: (lot.age_hours as number) / top })), badAges: valid.length !== lots.length };
}

export interface BufferLine {
  buffer: Buffer;
  text: string;
  /** Present only with a positive cap and a usable occupied amount. */
  bar: { share: number; over: boolean; excess: string | null } | null;
}

export function bufferLine(b: Buffer): BufferLine {
  const cap = typeof b.cap === 'number' && Number.isFinite(b.cap) && b.cap > 0 ? b.cap : null;
  const occupied = typeof b.occupied === 'string' && b.occupied !== '' ? scaled(b.occupied) : null;
  const capText = cap === null ? 'неизвестен' : String(cap).replace('.', ',');
  const show = (t: string | null | undefined) => (typeof t === 'string' && t !== '' ? displayDecimal(t) : '—');
  const text = `${show(b.occupied)} занято · ${show(b.free)} свободно · предел ${capText}`;
  const capScaled = cap === null ? null : scaledNumber(cap);
  if (occupied === null || capScaled === null || capScaled === 0n) return { buffer: b, text, bar: null };
  const over = occupied > capScaled;
  const share = Math.min(1, Number((occupied * 10000n) / capScaled) / 10000);
  return { buffer: b, text, bar: { share, over, excess: over ? `Превышение: ${displayDecimal(unscaled(occupied - capScaled))} единиц ёмкости API` : null } };
}

/** "<minutes> мин с создания" (rounded down) or the unknown-time text, the threshold and the escalation word. */
export function signalTiming(s: AndonSignal, now: number): string {
  const created = Date.parse(s.created_at);
  const since = Number.isNaN(created) ? PANEL_TEXT.unknownCreated : `${Math.floor(Math.max(0, now - created) / 60_000)} мин с создания`;
  return `${since} · порог ${s.escalate_after_min} мин · ${s.escalated ? PANEL_TEXT.escalated : PANEL_TEXT.notEscalated}`;
}
