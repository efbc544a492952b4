// The service side of the desktop browser sign-in, for tests that play the desktop or the person.
import { createHash, randomBytes } from 'node:crypto';

export interface HandoffAttempt {
  code: string;
  verifier: string;
}

/** Starts a hand-off as the desktop UI does (the challenge is the digest of the 32 raw bytes). */
export async function startHandoff(origin: string): Promise<HandoffAttempt> {
  const raw = randomBytes(32);
  const res = await fetch(`${origin}/api/auth/studio/desktop/start/`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ challenge: createHash('sha256').update(raw).digest('base64url') }),
  });
  if (res.status !== 201) throw new Error(`hand-off start: ${res.status} ${await res.text()}`);
  const { code } = (await res.json()) as { code: string };
  return { code, verifier: raw.toString('base64url') };
}

export async function pollHandoff(origin: string, attempt: HandoffAttempt, action: 'poll' | 'cancel' = 'poll') {
  const res = await fetch(`${origin}/api/auth/studio/desktop/exchange/`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ code: attempt.code, verifier: attempt.verifier, action }),
  });
  return { status: res.status, body: (await res.json()) as Record<string, unknown> };
}

/** The address the desktop program opens in the user's browser for a code. */
export const cabinetAddress = (origin: string, code: string) =>
  `${origin}/cabinet.html?login=1&studio-desktop=1#studio-desktop-code=${code}`;

/** Approves (or denies) a code the way the cabinet page's form does, without a browser (so with the headers a browser sends from that page). */
export async function answerOnCabinet(
  origin: string,
  code: string,
  username: string,
  password: string,
  decision: 'approve' | 'deny' = 'approve',
): Promise<{ status: number; text: string }> {
  const res = await fetch(`${origin}/cabinet.html?login=1&studio-desktop=1`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', Origin: origin, 'Sec-Fetch-Site': 'same-origin' },
    body: new URLSearchParams({ code, username, password, decision }).toString(),
  });
  return { status: res.status, text: await res.text() };
}
