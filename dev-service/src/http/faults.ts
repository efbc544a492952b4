import { badRequest } from './errors.ts';
import { requireObject } from './validate.ts';

export type FaultKind = 'delay' | 'status' | 'drop' | 'cut';

/**
 * A fault that tests arm through the control endpoint: `delay` holds the request before it is handled,
 * `status` answers with that status without handling it, `drop` handles it (the change is committed)
 * and then closes the connection without an answer, `cut` handles it and closes the connection in the
 * middle of the answer's body. A browser may silently send a request again after a `drop` on a reused
 * connection (it cannot tell the close from an idle timeout); after a `cut` it never does.
 */
export interface FaultRule {
  id: number;
  kind: FaultKind;
  path: string; // exact path, or a prefix when it ends in "*"
  method: string | null;
  delayMs: number;
  status: number;
  remaining: number; // -1: until cleared
  hits: number;
}

export interface FaultPlan {
  delayMs: number;
  status: number | null;
  drop: boolean;
  cut: boolean;
}

export class FaultTable {
  private rules: FaultRule[] = [];
  private nextId = 1;

  add(input: unknown): FaultRule {
    const o = requireObject(input);
    const kind = o.kind;
    if (kind !== 'delay' && kind !== 'status' && kind !== 'drop' && kind !== 'cut') {
      throw badRequest('kind: ожидается "delay", "status", "drop" или "cut".');
    }
    if (typeof o.path !== 'string' || !o.path.startsWith('/')) throw badRequest('path: ожидается путь, начинающийся с "/".');
    const method = o.method === undefined || o.method === null ? null : String(o.method).toUpperCase();
    const delayMs = o.delay_ms === undefined ? 0 : Number(o.delay_ms);
    if (!Number.isInteger(delayMs) || delayMs < 0 || delayMs > 120_000) throw badRequest('delay_ms: от 0 до 120000.');
    if (kind === 'delay' && delayMs === 0) throw badRequest('delay_ms: задержка должна быть больше нуля.');
    const status = o.status === undefined ? 503 : Number(o.status);
    if (!Number.isInteger(status) || status < 400 || status > 599) throw badRequest('status: от 400 до 599.');
    const times = o.times === undefined ? 1 : Number(o.times);
    if (!Number.isInteger(times) || times < -1 || times === 0) throw badRequest('times: положительное число или -1.');
    const rule: FaultRule = { id: this.nextId++, kind, path: o.path, method, delayMs, status, remaining: times, hits: 0 };
    this.rules.push(rule);
    return rule;
  }

  clear(): void {
    this.rules = [];
  }

  list(): FaultRule[] {
    return this.rules.map((r) => ({ ...r }));
  }

  /** Consumes the rules matching the request and says what to do with it. */
  take(method: string, path: string): FaultPlan {
    const plan: FaultPlan = { delayMs: 0, status: null, drop: false, cut: false };
    for (const rule of this.rules) {
      if (rule.remaining === 0) continue;
      if (rule.method && rule.method !== method) continue;
      const match = rule.path.endsWith('*') ? path.startsWith(rule.path.slice(0, -1)) : path === rule.path;
      if (!match) continue;
      if (rule.remaining > 0) rule.remaining -= 1;
      rule.hits += 1;
      if (rule.kind === 'delay') plan.delayMs += rule.delayMs;
      else if (rule.kind === 'status') plan.status ??= rule.status;
      else if (rule.kind === 'drop') plan.drop = true;
      else plan.cut = true;
    }
    this.rules = this.rules.filter((r) => r.remaining !== 0);
    return plan;
  }
}
