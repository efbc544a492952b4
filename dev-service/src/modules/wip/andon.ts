import type { Db } from '../../db/database.ts';
import { HttpError, notFound } from '../../http/errors.ts';

export type AndonStatus = 'open' | 'ack' | 'resolved';

export interface AndonRow {
  id: number;
  title: string;
  status: AndonStatus;
  escalate_after_min: number;
  escalated: boolean;
  created_at: string;
}

const SELECT = 'SELECT id, title, status, escalate_after_min, created_at FROM andon_signals';

/** A signal still unresolved once its escalation time has passed since creation. */
export function isEscalated(status: AndonStatus, createdAt: string, afterMin: number, now: number): boolean {
  const t = Date.parse(createdAt);
  if (Number.isNaN(t) || status === 'resolved') return false;
  return now - t >= afterMin * 60_000;
}

function answer(r: Omit<AndonRow, 'escalated'>, now: number): AndonRow {
  return { ...r, escalated: isEscalated(r.status, r.created_at, r.escalate_after_min, now) };
}

export function countSignals(db: Db, org: number): number {
  return (db.prepare('SELECT COUNT(*) AS n FROM andon_signals WHERE organization_id = ?').get(org) as { n: number }).n;
}

export function listSignals(db: Db, org: number, now: number, limit: number, offset: number): AndonRow[] {
  return (db.prepare(`${SELECT} WHERE organization_id = ? ORDER BY id LIMIT ? OFFSET ?`).all(org, limit, offset) as Omit<AndonRow, 'escalated'>[]).map(
    (r) => answer(r, now),
  );
}

const NEXT: Record<'ack' | 'resolve', { from: AndonStatus[]; to: AndonStatus }> = {
  ack: { from: ['open'], to: 'ack' },
  resolve: { from: ['open', 'ack'], to: 'resolved' },
};

/** open → ack → resolved, or open → resolved; any other step is a conflict. */
export function stepSignal(db: Db, org: number, id: number, step: 'ack' | 'resolve', user: number, now: number): AndonRow {
  const row = db.prepare(`${SELECT} WHERE id = ? AND organization_id = ?`).get(id, org) as Omit<AndonRow, 'escalated'> | undefined;
  if (!row) throw notFound('Сигнал не найден.');
  const rule = NEXT[step];
  if (!rule.from.includes(row.status)) {
    throw new HttpError(409, { detail: `Сигнал в состоянии «${row.status}» нельзя перевести в «${rule.to}».`, code: 'andon_transition' });
  }
  const at = new Date(now).toISOString();
  if (step === 'ack') db.prepare("UPDATE andon_signals SET status = 'ack', acked_by = ?, acked_at = ? WHERE id = ?").run(user, at, id);
  else db.prepare("UPDATE andon_signals SET status = 'resolved', resolved_by = ?, resolved_at = ? WHERE id = ?").run(user, at, id);
  return answer({ ...row, status: rule.to }, now);
}
