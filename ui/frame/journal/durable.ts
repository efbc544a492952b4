// Durable records in local storage for the members that keep one record per object (machine
// actions, counter readings, order commands, creation and plan histories): created once, changed
// only if still identical to what was read, removed with a read-back, optionally always under an
// exclusive lock across tabs. The member's module decides what the record holds and when it is sent.

import { emit } from '../events';
import { JournalError } from './errors';
import { withExclusiveLock } from './locks';
import { compareAndDelete, compareAndWrite, readText, storeOf } from './storage';

/** Refusals of the members that must not run without locks. */
export const LOCK_REFUSAL = {
  machine: 'Не удалось обеспечить единственную запись на устройстве. Отправка не начата.',
  counter: 'Не удалось обеспечить единственный ввод показания на устройстве. Отправка не начата.',
  order: 'На этом устройстве недоступна безопасная координация команд между вкладками. Запрос не отправлен.',
} as const;

export interface DurableTexts {
  /** A record already exists under the key (or cannot be read). */
  exists: string;
  /** Writing or reading back failed; nothing was sent. */
  notStored: string;
  /** The record could not be removed (or moved) and read back. */
  removalFailed: string;
  /** The stored record fails its checks; it keeps blocking and is never removed by the program. */
  damaged: string;
}

export interface DurableDescription<R> {
  validate(value: unknown, key: string): value is R;
  /** Longest record text accepted. */
  maxLength: number;
  /** Window event sent after every change. */
  event: string;
  /** Name of the exclusive lock around every change of the record under `key`; none: compare-and-write only. */
  lockName?(key: string): string;
  /** With a lock name: the text with which changes refuse where the browser has no Web Locks. */
  lockRefusal?: string;
  texts: DurableTexts;
}

export interface Stored<R> {
  record: R;
  text: string;
}

/**
 * Refusals that settle a command for good: only on its first attempt, and only with one of the
 * member's statuses (e.g. 400, 401, 403, 404, 409, 422 for stock operations).
 */
export function isFinalRefusal(status: number, attempt: number, statuses: readonly number[]): boolean {
  return attempt === 1 && statuses.includes(status);
}

export function durableRecords<R>(described: DurableDescription<R>) {
  const t = described.texts;

  function read(key: string): Stored<R> | null {
    let text: string | null;
    try {
      text = readText(storeOf('local'), key);
    } catch {
      throw new JournalError('damaged', t.damaged);
    }
    if (text === null) return null;
    if (text.length > described.maxLength) throw new JournalError('damaged', t.damaged);
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      throw new JournalError('damaged', t.damaged);
    }
    if (!described.validate(value, key)) throw new JournalError('damaged', t.damaged);
    return { record: value, text };
  }

  function locked<T>(key: string, work: () => Promise<T>): Promise<T> {
    if (!described.lockName) return work();
    return withExclusiveLock(described.lockName(key), work, described.lockRefusal);
  }

  function textOf(record: R): string {
    const text = JSON.stringify(record);
    if (text.length > described.maxLength) throw new JournalError('limit', t.notStored);
    return text;
  }

  function write(key: string, expected: string | null, text: string, failure: string): void {
    let ok: boolean;
    try {
      ok = compareAndWrite(storeOf('local'), key, expected, text);
    } catch {
      ok = false;
    }
    if (!ok) throw new JournalError('storage', failure);
  }

  return {
    read,

    /** Stores a new record; refused while the key holds one (readable or not). Resolves with the stored text. */
    create(key: string, record: R): Promise<string> {
      return locked(key, async () => {
        let existing: Stored<R> | null;
        try {
          existing = read(key);
        } catch {
          throw new JournalError('busy', t.exists);
        }
        if (existing) throw new JournalError('busy', t.exists);
        const text = textOf(record);
        write(key, null, text, t.notStored);
        emit(described.event, { key });
        return text;
      });
    },

    /** Replaces the record only if it still reads `expected` (e.g. setting `attempted`). Resolves with the new text. */
    replace(key: string, expected: string, next: R): Promise<string> {
      return locked(key, async () => {
        const text = textOf(next);
        write(key, expected, text, t.notStored);
        emit(described.event, { key });
        return text;
      });
    },

    /** Removes the record if it still reads `expected`, and reads back that it is gone. */
    remove(key: string, expected: string): Promise<void> {
      return locked(key, async () => {
        let ok: boolean;
        try {
          ok = compareAndDelete(storeOf('local'), key, expected);
        } catch {
          ok = false;
        }
        emit(described.event, { key });
        if (!ok) throw new JournalError('storage', t.removalFailed);
      });
    },

    /** Moves a record to another key (a history entry): written there first, then removed here. */
    move(key: string, expected: string, toKey: string, next: R): Promise<void> {
      return locked(key, async () => {
        write(toKey, null, textOf(next), t.removalFailed);
        let ok: boolean;
        try {
          ok = compareAndDelete(storeOf('local'), key, expected);
        } catch {
          ok = false;
        }
        emit(described.event, { key });
        if (!ok) throw new JournalError('storage', t.removalFailed);
      });
    },
  };
}
