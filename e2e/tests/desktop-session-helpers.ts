// Helpers for the desktop sign-in tests: a recording pass-through in front of dev-service (so a
// test knows every token the service handed out, even to a page it cannot script in time), DOM
// steps run inside the desktop window, and the web-storage scan.
import { createServer, request as httpRequest, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { DesktopApp } from '../desktop/driver.ts';

export interface AuthExchange {
  method: string;
  path: string;
  status: number;
  request: Record<string, unknown> | null;
  response: Record<string, unknown> | null;
}

export interface RecordingProxy {
  /** The loopback origin to give the desktop program and the browser. */
  origin: string;
  /** Every /api/auth/ call that passed, in order of completion. */
  exchanges: AuthExchange[];
  /** Every access and refresh token the service answered with so far. */
  issuedTokens(): string[];
  stop(): Promise<void>;
}

function parseJson(bytes: Buffer): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(bytes.toString('utf8'));
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** Forwards every request to `target` unchanged and records the sign-in calls with their bodies. */
export async function startRecordingProxy(target: string): Promise<RecordingProxy> {
  const upstream = new URL(target);
  const exchanges: AuthExchange[] = [];
  const server: Server = createServer((req, res) => {
    const path = req.url ?? '/';
    const recorded = path.startsWith('/api/auth/');
    const sent: Buffer[] = [];
    const forward = httpRequest(
      { host: upstream.hostname, port: upstream.port, method: req.method, path, headers: req.headers },
      (answer) => {
        res.writeHead(answer.statusCode ?? 502, answer.rawHeaders);
        const received: Buffer[] = [];
        answer.on('data', (chunk: Buffer) => {
          if (recorded) received.push(chunk);
          res.write(chunk);
        });
        answer.on('end', () => {
          if (recorded) {
            exchanges.push({
              method: req.method ?? '',
              path,
              status: answer.statusCode ?? 0,
              request: parseJson(Buffer.concat(sent)),
              response: parseJson(Buffer.concat(received)),
            });
          }
          res.end();
        });
        answer.on('error', () => res.destroy());
      },
    );
    forward.on('error', () => res.destroy());
    req.on('data', (chunk: Buffer) => {
      if (recorded) sent.push(chunk);
      forward.write(chunk);
    });
    req.on('end', () => forward.end());
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    exchanges,
    issuedTokens: () =>
      exchanges.flatMap((e) =>
        ['access', 'refresh'].map((k) => e.response?.[k]).filter((t): t is string => typeof t === 'string' && t !== ''),
      ),
    stop: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

// ---------------------------------------------------------------------------------------------
// The desktop window's DOM, by the texts its users see

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Polls a script (the body of an async function returning a truthy value when done). */
export async function waitInPage<T>(app: DesktopApp, body: string, what: string, timeoutMs = 30000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let last: unknown = null;
  for (;;) {
    try {
      const value = await app.eval<T>(body);
      if (value) return value;
      last = value;
    } catch (err) {
      // A navigation in progress can drop an evaluation; try again.
      last = err;
    }
    if (Date.now() > deadline) {
      const text = await app.eval<string>('return document.body?.innerText ?? ""').catch(() => '');
      throw new Error(`timed out waiting for ${what} (last: ${String(last)}); page text:\n${text}\n${app.output()}`);
    }
    await sleep(200);
  }
}

/** The sign-in screen is shown and its buttons are usable (the start-up check has settled). */
export function waitForSignInScreen(app: DesktopApp): Promise<unknown> {
  return waitInPage(
    app,
    `const submit = [...document.querySelectorAll('button[type=submit]')].find((b) => b.textContent.trim() === 'Войти');
     return location.pathname === '/login' && !!submit && !submit.disabled`,
    'the sign-in screen',
  );
}

/** The workspace shows the user's name and the address has left the sign-in screen. */
export function waitForWorkspace(app: DesktopApp, displayName: string, timeoutMs = 30000): Promise<unknown> {
  return waitInPage(
    app,
    `return location.pathname !== '/login' && document.body.innerText.includes(${JSON.stringify(displayName)})`,
    `the workspace of ${displayName}`,
    timeoutMs,
  );
}

/** Types into the field whose label shows `label`, the way React sees typing. */
export async function fillField(app: DesktopApp, label: string, value: string): Promise<void> {
  const ok = await app.eval<boolean>(
    `const field = [...document.querySelectorAll('label')].find((l) => l.querySelector('span')?.textContent.trim() === ${JSON.stringify(label)});
     const input = field?.querySelector('input');
     if (!input) return false;
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, ${JSON.stringify(value)});
     input.dispatchEvent(new Event('input', { bubbles: true }));
     return true`,
  );
  if (!ok) throw new Error(`no field labelled ${label}`);
}

/** Ticks the box labelled `label` (leaves it ticked if it already is). */
export async function tick(app: DesktopApp, label: string): Promise<void> {
  const ok = await app.eval<boolean>(
    `const box = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === ${JSON.stringify(label)})?.querySelector('input[type=checkbox]');
     if (!box || box.disabled) return false;
     if (!box.checked) box.click();
     return true`,
  );
  if (!ok) throw new Error(`no usable box labelled ${label}`);
}

/** Clicks the enabled button whose text is `text`. */
export async function clickButton(app: DesktopApp, text: string): Promise<void> {
  const ok = await app.eval<boolean>(
    `const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)} && !b.disabled);
     if (!button) return false;
     button.click();
     return true`,
  );
  if (!ok) throw new Error(`no enabled button ${text}`);
}

// ---------------------------------------------------------------------------------------------
// Web storage

export interface StorageEntry {
  area: 'localStorage' | 'sessionStorage';
  key: string;
  value: string;
}

export function webStorage(app: DesktopApp): Promise<StorageEntry[]> {
  return app.eval<StorageEntry[]>(
    `const out = [];
     for (const area of ['localStorage', 'sessionStorage']) {
       const store = window[area];
       for (let i = 0; i < store.length; i++) {
         const key = store.key(i);
         out.push({ area, key, value: store.getItem(key) ?? '' });
       }
     }
     return out`,
  );
}

const JWT_LIKE = /eyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+/;

/** The entries that hold a token: a token key, an issued token anywhere in a key or value, or a JWT. */
export function tokenEntries(entries: StorageEntry[], issued: string[]): StorageEntry[] {
  return entries.filter(
    (e) =>
      /^qor_(access|refresh)$/.test(e.key) ||
      JWT_LIKE.test(e.key) ||
      JWT_LIKE.test(e.value) ||
      issued.some((t) => e.key.includes(t) || e.value.includes(t)),
  );
}
