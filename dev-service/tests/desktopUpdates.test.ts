import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { readSecretKey } from '../src/releases/minisign.ts';
import { buildRelease, MANIFEST_PATH } from '../src/releases/release.ts';
import { startTestService, type TestService } from './helpers.ts';

const testdata = resolve(import.meta.dirname, '..', '..', 'update-boundary', 'testdata');
const keyText = readFileSync(join(testdata, 'update-test.key'), 'utf8');
const pubText = readFileSync(join(testdata, 'update-test.pub'), 'utf8');

let svc: TestService | null = null;
let work: string | null = null;
afterEach(async () => {
  await svc?.close();
  if (work) rmSync(work, { recursive: true, force: true });
  svc = null;
  work = null;
});

/** The independent minisign tool's verdict on the downloaded installer. */
function minisignAccepts(installer: Buffer, signatureText: string): boolean {
  work = mkdtempSync(join(tmpdir(), 'qor-release-'));
  writeFileSync(join(work, 'installer.exe'), installer);
  writeFileSync(join(work, 'installer.exe.minisig'), signatureText);
  writeFileSync(join(work, 'key.pub'), pubText);
  try {
    execFileSync('minisign', ['-Vm', join(work, 'installer.exe'), '-p', join(work, 'key.pub')], { stdio: 'pipe' });
    return true;
  } catch {
    return false;
  }
}

describe('desktop release', () => {
  it('reads the test key as the pair of the pinned public key', () => {
    expect(readSecretKey(keyText).publicKeyText.trim()).toBe(pubText.trim());
  });

  it.each([
    [false, true],
    [true, false],
  ])('tampered %s: the served installer verifies with minisign: %s', async (tampered, verifies) => {
    const release = buildRelease({ origin: 'https://updates.test', version: '0.2.0', bytes: 200_000, keyText, tampered, paceMs: 1 });
    svc = await startTestService({ seed: false, release });
    const manifest = await (await svc.get(MANIFEST_PATH)).json();
    expect(manifest).toMatchObject({ version: '0.2.0', bytes: 200_000 });
    const entry = manifest.platforms['windows-x86_64'];
    expect(entry.url).toBe('https://updates.test/downloads/windows/qor-studio-0.2.0-update.nsis.exe');

    const res = await svc.get(new URL(entry.url).pathname);
    expect(res.status).toBe(200);
    expect(res.headers.get('content-length')).toBe('200000');
    expect(res.headers.get('content-encoding')).toBeNull();
    const installer = Buffer.from(await res.arrayBuffer());
    expect(installer.length).toBe(200_000);
    expect(installer.subarray(0, 2).toString('latin1')).toBe('MZ');
    expect(minisignAccepts(installer, Buffer.from(entry.signature, 'base64').toString('utf8'))).toBe(verifies);
  });

  it.each([
    ['an http origin', { origin: 'http://updates.test' }],
    ['a version that is not x.y.z', { version: 'v1' }],
    ['a size above 128 MiB', { bytes: 134217729 }],
    ['an encrypted key', { keyText: keyText.replace('RWQAAEIy', 'RWRTY0Iy') }],
  ])('refuses %s', (_name, change) => {
    expect(() => buildRelease({ origin: 'https://updates.test', version: '0.2.0', bytes: 1000, keyText, ...change })).toThrow();
  });
});
