import { HttpError } from '../http/errors.ts';

/** How many failed password attempts a key may collect within the window before it must wait. */
export interface AttemptRule {
  max: number;
  windowMs: number;
}

export interface AttemptRules {
  account: AttemptRule;
  address: AttemptRule;
}

export const DEFAULT_ATTEMPT_RULES: AttemptRules = {
  account: { max: 10, windowMs: 15 * 60_000 },
  address: { max: 50, windowMs: 15 * 60_000 },
};

// Keys are forgotten in bulk once this many are held, so a flood of names cannot grow memory without end.
const MAX_KEYS = 50_000;

/**
 * Failed password attempts per account (user name) and per client address, kept in this process.
 * A key that reached its limit is refused until its oldest failure in the window has aged out.
 */
export class AttemptLimiter {
  private readonly failures = new Map<string, number[]>();

  constructor(
    private readonly now: () => number,
    private readonly rules: AttemptRules = DEFAULT_ATTEMPT_RULES,
  ) {}

  /** Throws 429 with Retry-After while the account or the address has used up its attempts. */
  check(account: string, address: string): void {
    const wait = Math.max(this.waitMs(accountKey(account), this.rules.account), this.waitMs(addressKey(address), this.rules.address));
    if (wait <= 0) return;
    const seconds = Math.max(1, Math.ceil(wait / 1000));
    throw new HttpError(
      429,
      {
        detail: `Слишком много неудачных попыток входа. Повторите через ${Math.ceil(seconds / 60)} мин.`,
        code: 'too_many_attempts',
      },
      { 'Retry-After': String(seconds) },
    );
  }

  fail(account: string, address: string): void {
    if (this.failures.size >= MAX_KEYS) this.prune();
    this.push(accountKey(account), this.rules.account);
    this.push(addressKey(address), this.rules.address);
  }

  /** A correct password clears the account's record; the address keeps its count. */
  succeed(account: string): void {
    this.failures.delete(accountKey(account));
  }

  private recent(key: string, rule: AttemptRule): number[] {
    const since = this.now() - rule.windowMs;
    const kept = (this.failures.get(key) ?? []).filter((t) => t > since);
    if (kept.length === 0) this.failures.delete(key);
    else this.failures.set(key, kept);
    return kept;
  }

  private waitMs(key: string, rule: AttemptRule): number {
    const recent = this.recent(key, rule);
    if (recent.length < rule.max) return 0;
    return recent[recent.length - rule.max] + rule.windowMs - this.now();
  }

  private push(key: string, rule: AttemptRule): void {
    const recent = this.recent(key, rule);
    recent.push(this.now());
    this.failures.set(key, recent.slice(-rule.max));
  }

  private prune(): void {
    const longest = Math.max(this.rules.account.windowMs, this.rules.address.windowMs);
    const since = this.now() - longest;
    for (const [key, times] of this.failures) {
      if (times[times.length - 1] <= since) this.failures.delete(key);
    }
    if (this.failures.size >= MAX_KEYS) this.failures.clear();
  }
}

const accountKey = (name: string) => `account:${name.normalize('NFC').toLowerCase()}`;
const addressKey = (address: string) => `address:${address}`;
