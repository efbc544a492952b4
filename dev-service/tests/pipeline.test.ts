import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { hashPassword, verifyPassword } from '../src/auth/passwords.ts';
import { migrate, openDatabase } from '../src/db/database.ts';
import { migrations } from '../src/db/migrations.ts';
import { HttpError } from '../src/http/errors.ts';
import { startTestService, type TestService } from './helpers.ts';

const LOGIN_CONFIG = '{"enabled":false}';
let svc: TestService;
let dist: string;

beforeAll(async () => {
  dist = mkdtempSync(join(tmpdir(), 'qor-ui-dist-'));
  mkdirSync(join(dist, 'assets'));
  writeFileSync(join(dist, 'index.html'), '<!doctype html><div id="root"></div>');
  writeFileSync(join(dist, 'qor-login-config.json'), LOGIN_CONFIG);
  writeFileSync(join(dist, 'assets', 'index-abc123.js'), 'export {}');
  writeFileSync(join(dist, 'manifest.webmanifest'), '{}');
  writeFileSync(join(tmpdir(), 'outside-secret.txt'), 'secret');
  svc = await startTestService({ uiDist: dist, seed: false });
  // A change that writes and then fails half-way.
  svc.app.route('POST', '/api/test-half-write/', () => {
    svc.db.prepare("INSERT INTO organizations (name, created_at) VALUES ('half', 'now')").run();
    throw new HttpError(400, { detail: 'fails after the first write' });
  });
});
afterAll(async () => {
  await svc.close();
  rmSync(dist, { recursive: true, force: true });
  rmSync(join(tmpdir(), 'outside-secret.txt'), { force: true });
});

describe('request pipeline', () => {
  it('rolls back everything a failing change wrote', async () => {
    const res = await svc.post('/api/test-half-write/', {});
    expect(res.status).toBe(400);
    expect(await res.json()).toEqual({ detail: 'fails after the first write' });
    expect(svc.db.prepare("SELECT COUNT(*) AS n FROM organizations WHERE name = 'half'").get()).toEqual({ n: 0 });
  });

  it('answers bad JSON, unknown API paths and wrong methods with a JSON 4xx', async () => {
    const bad = await fetch(`${svc.base}/api/auth/token/`, { method: 'POST', body: '{"username":' });
    expect([bad.status, (await bad.json()).detail]).toEqual([400, 'Некорректный JSON в теле запроса.']);
    const unknown = await svc.get('/api/nothing-here/');
    expect(unknown.status).toBe(404);
    expect(unknown.headers.get('content-type')).toContain('application/json');
    const method = await fetch(`${svc.base}/api/auth/token/`);
    expect(method.status).toBe(405);
  });

  it.each([
    ['qor://localhost', true],
    ['http://qor.localhost', true],
    ['https://qor.localhost', true],
    ['http://127.0.0.1:5173', true],
    ['http://localhost:4000', true],
    ['https://evil.example', false],
    ['http://127.0.0.1.evil.example', false],
    ['null', false],
  ])('CORS for origin %s: allowed %s', async (origin, allowed) => {
    const pre = await fetch(`${svc.base}/api/me/`, {
      method: 'OPTIONS',
      headers: { Origin: origin, 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'authorization' },
    });
    expect(pre.status).toBe(allowed ? 204 : 403);
    expect(pre.headers.get('access-control-allow-origin')).toBe(allowed ? origin : null);
    if (allowed) expect(pre.headers.get('access-control-allow-headers')).toContain('Authorization');
    const get = await fetch(`${svc.base}/api/health/`, { headers: { Origin: origin } });
    expect(get.headers.get('access-control-allow-origin')).toBe(allowed ? origin : null);
  });

  it.each([
    ['/qor-login-config.json', 200, 'application/json', LOGIN_CONFIG],
    ['/app/qor-login-config.json', 200, 'application/json', LOGIN_CONFIG],
    ['/', 200, 'text/html', null],
    ['/app/', 200, 'text/html', null],
    ['/planning/site-orders', 200, 'text/html', null],
    ['/app/login', 200, 'text/html', null],
    ['/assets/index-abc123.js', 200, 'text/javascript', 'export {}'],
    ['/manifest.webmanifest', 200, 'application/manifest+json', '{}'],
    ['/assets/missing.js', 404, null, null],
    ['/%2e%2e/outside-secret.txt', 404, null, null],
    ['/..%2foutside-secret.txt', 404, null, null],
  ])('serves %s with %i', async (path, status, type, text) => {
    const res = await fetch(svc.base + path);
    expect(res.status).toBe(status);
    if (type) expect(res.headers.get('content-type')).toContain(type);
    const body = await res.text();
    if (text !== null) expect(body).toBe(text);
    if (type === 'text/html') {
      expect(body).toContain('id="root"');
      // Pages of the UI refuse to be framed by another site.
      expect(res.headers.get('content-security-policy')).toBe("frame-ancestors 'none'");
      expect(res.headers.get('x-frame-options')).toBe('DENY');
    }
    expect(body).not.toContain('secret');
  });
});

describe('storage', () => {
  it('stores passwords as salted scrypt hashes', () => {
    const a = hashPassword('Пароль-2026');
    const b = hashPassword('Пароль-2026');
    expect(a).not.toBe(b);
    expect(a).toMatch(/^scrypt\$/);
    expect(a).not.toContain('Пароль');
    expect(verifyPassword('Пароль-2026', a)).toBe(true);
    expect(verifyPassword('пароль-2026', a)).toBe(false);
    expect(verifyPassword('Пароль-2026', a.slice(0, -4) + 'AAAA')).toBe(false);
    expect(verifyPassword('x', 'plain-text')).toBe(false);
  });

  it('applies migrations once, and a failing migration leaves nothing behind', () => {
    const dir = mkdtempSync(join(tmpdir(), 'qor-migrate-'));
    try {
      const db = openDatabase(join(dir, 'db.sqlite'));
      expect(migrate(db)).toEqual(migrations.map((m) => m.version));
      expect(migrate(db)).toEqual([]);
      const top = migrations.at(-1)!.version;
      const broken = {
        version: top + 1,
        name: 'broken',
        up(d: typeof db) {
          d.exec('CREATE TABLE half_done (id INTEGER)');
          throw new Error('boom');
        },
      };
      expect(() => migrate(db, [...migrations, broken])).toThrow('boom');
      expect(db.prepare("SELECT name FROM sqlite_master WHERE name = 'half_done'").get()).toBeUndefined();
      expect(db.prepare('SELECT MAX(version) AS v FROM schema_migrations').get()).toEqual({ v: top });
      db.close();
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
