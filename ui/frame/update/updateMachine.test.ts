import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { desktopBridge } from '../runtime';
import { CHECK_INTERVAL_MS, PROGRESS_EVENT, TEXT, UpdateMachine, type UpdateMachineDeps } from './updateMachine';

interface Pending {
  command: string;
  args?: object;
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

/** A bridge whose command answers the test gives by hand, in any order. */
class FakeBridge implements QorDesktopBridge {
  windowsCommandSet = true;
  calls: Pending[] = [];
  handlers = new Map<number, (payload: unknown) => void>();
  removed = 0;
  private nextHandler = 0;

  invoke(command: string, args?: object): Promise<unknown> {
    return new Promise((resolve, reject) => this.calls.push({ command, args, resolve, reject }));
  }
  async listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    expect(event).toBe(PROGRESS_EVENT);
    const id = this.nextHandler++;
    this.handlers.set(id, handler);
    return () => {
      this.removed++;
      this.handlers.delete(id);
    };
  }
  async appVersion() {
    return { name: 'QOR STUDIO', version: '0.1.32', identifier: 'studio' };
  }
  /** The oldest unanswered call of a command. */
  take(command: string): Pending {
    const index = this.calls.findIndex((call) => call.command === command);
    if (index < 0) throw new Error(`no pending ${command}; pending: ${this.calls.map((c) => c.command).join(', ')}`);
    return this.calls.splice(index, 1)[0]!;
  }
  commands(): string[] {
    return this.calls.map((call) => call.command);
  }
  emit(payload: unknown): void {
    for (const handler of this.handlers.values()) handler(payload);
  }
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const OFFER = { generation: 7, version: '0.2.0', bytes: 5 * 1024 * 1024 };

let bridge: FakeBridge;
let clock: number;
let storeSettled: () => Promise<void>;
let confirmAnswer: boolean;

function machine(overrides: Partial<UpdateMachineDeps> = {}): UpdateMachine {
  return new UpdateMachine({
    bridge: desktopBridge,
    now: () => clock,
    visible: () => true,
    confirm: async () => confirmAnswer,
    storeSettled: () => storeSettled(),
    ...overrides,
  });
}

/** A machine whose first check offered OFFER. */
async function offered(): Promise<UpdateMachine> {
  const m = machine();
  m.start();
  await flush();
  bridge.take('desktop_update_check').resolve(OFFER);
  await flush();
  expect(m.snapshot().state).toBe('available');
  return m;
}

async function downloaded(): Promise<UpdateMachine> {
  const m = await offered();
  void m.download();
  bridge.take('desktop_update_download').resolve(null);
  await flush();
  expect(m.snapshot().state).toBe('ready');
  return m;
}

beforeEach(() => {
  bridge = new FakeBridge();
  window.__QOR_DESKTOP__ = bridge;
  clock = 1_000_000;
  storeSettled = async () => undefined;
  confirmAnswer = true;
});

afterEach(() => {
  delete window.__QOR_DESKTOP__;
});

describe('check', () => {
  it.each([
    ['an offer', OFFER, 'available', ''],
    ['nothing newer', null, 'current', ''],
    ['a malformed offer', { generation: '7', version: '0.2.0', bytes: 10 }, 'failed', TEXT.checkFailed],
    ['an offer of no bytes', { ...OFFER, bytes: 0 }, 'failed', TEXT.checkFailed],
  ])('answers %s', async (_name, answer, state, error) => {
    const m = machine();
    m.start();
    expect(m.snapshot()).toMatchObject({ state: 'checking', busy: true, lastCheck: clock });
    await flush();
    bridge.take('desktop_update_check').resolve(answer);
    await flush();
    expect(m.snapshot()).toMatchObject({ state, error, busy: false, installedVersion: '0.1.32' });
  });

  it('fails with the server text when the shell rejects', async () => {
    const m = machine();
    m.start();
    await flush();
    bridge.take('desktop_update_check').reject('update_check_failed');
    await flush();
    expect(m.snapshot()).toMatchObject({ state: 'failed', error: TEXT.checkFailed, open: true, busy: false });
  });
});

describe('late answers', () => {
  it('a download that succeeds after a cancel leaves the state deferred', async () => {
    const m = await offered();
    void m.download();
    const download = bridge.take('desktop_update_download');
    expect(download.args).toEqual({ generation: 7 });
    void m.cancel();
    bridge.take('desktop_update_cancel').resolve(null);
    await flush();
    expect(m.snapshot()).toMatchObject({ state: 'deferred', offer: null, busy: false });
    download.resolve(null);
    await flush();
    expect(m.snapshot()).toMatchObject({ state: 'deferred', busy: false });
  });

  it('a download that fails after a cancel does not show a failure', async () => {
    const m = await offered();
    void m.download();
    const download = bridge.take('desktop_update_download');
    void m.cancel();
    bridge.take('desktop_update_cancel').resolve(null);
    download.reject('update_canceled');
    await flush();
    expect(m.snapshot()).toMatchObject({ state: 'deferred', error: '' });
  });

  it('answers after the panel went away change nothing, and the session is cancelled', async () => {
    const m = machine();
    m.start();
    await flush();
    const check = bridge.take('desktop_update_check');
    m.dispose();
    expect(bridge.commands()).toEqual(['desktop_update_cancel']);
    check.resolve(OFFER);
    await flush();
    expect(m.snapshot()).toMatchObject({ state: 'checking', offer: null, busy: false });
    expect(bridge.handlers.size).toBe(0);
  });

  it('an unconfirmed cancel fails with its own text', async () => {
    const m = await offered();
    void m.cancel();
    bridge.take('desktop_update_cancel').reject('update_unavailable');
    await flush();
    expect(m.snapshot()).toMatchObject({ state: 'failed', error: TEXT.cancelFailed, offer: OFFER });
  });
});

describe('progress', () => {
  it.each([
    ['of the offer', { generation: 7, received: 65536 }, 65536],
    ['at the full size', { generation: 7, received: OFFER.bytes }, OFFER.bytes],
    ['of another generation', { generation: 6, received: 65536 }, 0],
    ['beyond the size', { generation: 7, received: OFFER.bytes + 1 }, 0],
    ['negative', { generation: 7, received: -1 }, 0],
    ['fractional', { generation: 7, received: 1.5 }, 0],
    ['not a number', { generation: 7, received: '65536' }, 0],
    ['with a generation as text', { generation: '7', received: 65536 }, 0],
    ['without a payload', null, 0],
  ])('an event %s', async (_name, payload, shown) => {
    const m = await offered();
    void m.download();
    await flush();
    bridge.emit(payload);
    expect(m.snapshot().received).toBe(shown);
  });

  it('follows only the newest offer after a new check', async () => {
    const m = await offered();
    void m.cancel();
    bridge.take('desktop_update_cancel').resolve(null);
    await flush();
    expect(bridge.handlers.size).toBe(0);
    void m.check();
    await flush();
    bridge.take('desktop_update_check').resolve({ ...OFFER, generation: 9 });
    await flush();
    void m.download();
    await flush();
    expect(bridge.take('desktop_update_download').args).toEqual({ generation: 9 });
    expect(bridge.handlers.size).toBe(1);
    bridge.emit({ generation: 7, received: 100 });
    expect(m.snapshot().received).toBe(0);
    bridge.emit({ generation: 9, received: 200 });
    expect(m.snapshot().received).toBe(200);
  });

  it('a failed download shows the verification text', async () => {
    const m = await offered();
    void m.download();
    bridge.take('desktop_update_download').reject('update_download_or_verification_failed');
    await flush();
    expect(m.snapshot()).toMatchObject({ state: 'failed', error: TEXT.downloadFailed, busy: false });
  });
});

describe('checks on focus and visibility', () => {
  async function settledIn(answer: unknown): Promise<UpdateMachine> {
    const m = machine();
    m.start();
    await flush();
    bridge.take('desktop_update_check').resolve(answer);
    await flush();
    return m;
  }

  it.each([
    ['current', null, CHECK_INTERVAL_MS - 60_000, false],
    ['current', null, CHECK_INTERVAL_MS, true],
    ['available', OFFER, CHECK_INTERVAL_MS, false],
  ])('in %s after %i ms checks again: %s', async (_state, answer, elapsed, checks) => {
    const m = await settledIn(answer);
    clock += elapsed;
    m.wake();
    await flush();
    expect(bridge.commands().includes('desktop_update_check')).toBe(checks);
    expect(m.snapshot().state).toBe(checks ? 'checking' : _state);
  });

  it('does not check while the page is hidden', async () => {
    let visible = false;
    const m = machine({ visible: () => visible });
    m.start();
    await flush();
    bridge.take('desktop_update_check').resolve(null);
    await flush();
    clock += CHECK_INTERVAL_MS;
    m.wake();
    await flush();
    expect(bridge.commands()).toEqual([]);
    visible = true;
    m.wake();
    await flush();
    expect(bridge.commands()).toEqual(['desktop_update_check']);
  });

  it('a closed panel stays closed across further checks', async () => {
    const m = await settledIn(null);
    m.openPanel();
    m.close();
    for (let round = 0; round < 2; round++) {
      clock += CHECK_INTERVAL_MS;
      m.wake();
      await flush();
      bridge.take('desktop_update_check').resolve(null);
      await flush();
      expect(m.snapshot()).toMatchObject({ state: 'current', open: false });
    }
    clock += CHECK_INTERVAL_MS;
    m.wake();
    await flush();
    bridge.take('desktop_update_check').resolve(OFFER);
    await flush();
    expect(m.snapshot()).toMatchObject({ state: 'available', open: true });
  });
});

describe('install', () => {
  it('sends the install only after the remembered-session store has settled', async () => {
    const m = await downloaded();
    let release!: () => void;
    storeSettled = () => new Promise<void>((resolve) => (release = resolve));
    void m.install();
    await flush();
    expect(m.snapshot()).toMatchObject({ state: 'installing', busy: true });
    m.close();
    expect(m.snapshot().open).toBe(true);
    expect(bridge.commands()).toEqual([]);
    release();
    await flush();
    expect(bridge.take('desktop_update_install').args).toEqual({ generation: 7 });
    await flush();
    expect(m.snapshot()).toMatchObject({ state: 'installing' });
  });

  it.each([
    ['resolves', (call: Pending) => call.resolve(null)],
    ['rejects', (call: Pending) => call.reject('update_installation_unknown')],
  ])('when the install command %s, the outcome is unknown and nothing more is accepted', async (_name, answer) => {
    const m = await downloaded();
    void m.install();
    await flush();
    answer(bridge.take('desktop_update_install'));
    await flush();
    expect(m.snapshot()).toMatchObject({ state: 'unknown', busy: false, open: true });
    clock += CHECK_INTERVAL_MS;
    m.wake();
    void m.check();
    void m.cancel();
    void m.download();
    expect(bridge.commands()).toEqual([]);
  });

  it('a failed store write returns to ready with its notice and does not install', async () => {
    const m = await downloaded();
    const notice = 'Не удалось сохранить вход на устройстве. При следующем запуске может потребоваться пароль.';
    storeSettled = async () => {
      throw new Error(notice);
    };
    void m.install();
    await flush();
    expect(m.snapshot()).toMatchObject({ state: 'ready', busy: false, error: notice + ' Обновление пока не запускается.' });
    expect(bridge.commands()).toEqual([]);
  });

  it('a declined confirmation sends nothing', async () => {
    const m = await downloaded();
    confirmAnswer = false;
    await m.install();
    expect(m.snapshot().state).toBe('ready');
    expect(bridge.commands()).toEqual([]);
  });

  it('is refused outside ready', async () => {
    const m = await offered();
    await m.install();
    expect(m.snapshot().state).toBe('available');
    expect(bridge.commands()).toEqual([]);
  });
});
