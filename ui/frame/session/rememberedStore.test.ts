import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { REMEMBERED_STATUS } from '../events';
import { parseMaterial, RememberedStore, STORE_NOTICE } from './rememberedStore';

interface Call {
  command: string;
  args?: object;
}

/** A desktop bridge whose remembered-session commands keep the material in a variable. */
function fakeShell() {
  const shell = {
    stored: null as string | null,
    calls: [] as Call[],
    failNext: [] as string[],
    delays: new Map<string, number>(),
  };
  window.__QOR_DESKTOP__ = {
    windowsCommandSet: true,
    appVersion: async () => ({ name: 'QOR Studio', version: '1', identifier: 'x' }),
    listen: async () => () => undefined,
    invoke: async (command: string, args?: object) => {
      shell.calls.push({ command, args });
      const delay = shell.delays.get(command);
      if (delay) await new Promise((resolve) => setTimeout(resolve, delay));
      const failure = shell.failNext.indexOf(command);
      if (failure >= 0) {
        shell.failNext.splice(failure, 1);
        throw 'session_store_failed';
      }
      if (command === 'remembered_session_read') return shell.stored;
      if (command === 'remembered_session_write') shell.stored = (args as { material: string }).material;
      if (command === 'remembered_session_clear') shell.stored = null;
      return null;
    },
  };
  return shell;
}

beforeEach(() => {
  delete window.__QOR_DESKTOP__;
});
afterEach(() => {
  delete window.__QOR_DESKTOP__;
});

describe('remembered-session material', () => {
  const valid = { username: 'master', refresh: 'r-1', auto: true };
  it.each([
    ['valid', JSON.stringify(valid), valid],
    ['members in another order', JSON.stringify({ auto: false, refresh: 'r', username: 'u' }), { username: 'u', refresh: 'r', auto: false }],
    ['auto as text', JSON.stringify({ ...valid, auto: 'true' }), null],
    ['an extra member', JSON.stringify({ ...valid, extra: 1 }), null],
    ['empty refresh', JSON.stringify({ ...valid, refresh: '' }), null],
    ['an array', '[]', null],
    ['no text', 42, null],
    ['longer than 32768 characters', JSON.stringify({ ...valid, refresh: 'r'.repeat(32769 - JSON.stringify({ ...valid, refresh: '' }).length) }), null],
  ])('%s', (_name, text, expected) => {
    expect(parseMaterial(text)).toEqual(expected);
  });

  it('accepts exactly 32768 characters and passes a parse failure on', () => {
    const shell = JSON.stringify({ ...valid, refresh: '' }).length;
    expect(parseMaterial(JSON.stringify({ ...valid, refresh: 'r'.repeat(32768 - shell) }))).not.toBeNull();
    expect(() => parseMaterial('{"username":')).toThrow(SyntaxError);
  });
});

describe('remembered-session store', () => {
  it('does nothing outside the Windows desktop', async () => {
    const store = new RememberedStore();
    await store.write({ username: 'u', refresh: 'r', auto: false });
    expect(await store.read()).toBeNull();
  });

  it('follows a rotated refresh token only while the remembered one is the old token', async () => {
    const shell = fakeShell();
    shell.stored = JSON.stringify({ username: 'master', refresh: 'r-1', auto: true });
    const store = new RememberedStore();
    await store.read();
    await store.rotate('r-1', 'r-2');
    expect(JSON.parse(shell.stored!)).toEqual({ username: 'master', refresh: 'r-2', auto: true });
    expect(Object.keys(JSON.parse(shell.stored!))).toEqual(['username', 'refresh', 'auto']);
    const writes = shell.calls.length;
    await store.rotate('r-1', 'r-3');
    expect(shell.calls).toHaveLength(writes);
    expect(store.current()?.refresh).toBe('r-2');
  });

  it('runs shell calls in order, survives a failure and reports only the latest outcome', async () => {
    const shell = fakeShell();
    const store = new RememberedStore();
    let statusEvents = 0;
    const count = () => (statusEvents += 1);
    window.addEventListener(REMEMBERED_STATUS, count);
    shell.delays.set('remembered_session_write', 20);
    shell.failNext.push('remembered_session_write');
    const write = store.write({ username: 'u', refresh: 'r', auto: false });
    const clear = store.clear();
    await expect(write).rejects.toBe('session_store_failed');
    await clear;
    window.removeEventListener(REMEMBERED_STATUS, count);
    expect(shell.calls.map((c) => c.command)).toEqual(['remembered_session_write', 'remembered_session_clear']);
    // The failed write was overtaken by the clear: no flag, one status event.
    expect(store.notice()).toBeNull();
    expect(statusEvents).toBe(1);

    shell.failNext.push('remembered_session_clear');
    await expect(store.clear()).rejects.toBe('session_store_failed');
    expect(store.notice()).toBe(STORE_NOTICE.clear);
    await expect(store.waitUntilSettled()).rejects.toThrow(STORE_NOTICE.clear);
    await store.retry();
    expect(store.notice()).toBeNull();
    await expect(store.waitUntilSettled()).resolves.toBeUndefined();
  });
});
