import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { confinedFile, workerPolicy } from '../src/http/media.ts';
import { startTestService, type TestService } from './helpers.ts';

const LIMIT = 20 * 1048576;
let dir: string;
let svc: TestService;
let plain: TestService;
const wasm = Buffer.from('\0asm-module-bytes-of-the-kernel');

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), 'qor-media-test-'));
  const workerDir = join(dir, 'ui', 'cad-preview', 'occt-0.0.23');
  mkdirSync(workerDir, { recursive: true });
  writeFileSync(join(workerDir, 'worker.js'), '/* worker */');
  writeFileSync(join(workerDir, 'occt-import-js.wasm'), wasm);
  svc = await startTestService({ seed: false, testFaults: true, uiDist: join(dir, 'ui') });
  plain = await startTestService({ seed: false });
});
afterAll(async () => {
  await svc.close();
  await plain.close();
  rmSync(dir, { recursive: true, force: true });
});

/** GET with the path sent exactly as written (fetch would normalise dot segments). */
function rawGet(base: string, path: string): Promise<{ status: number; headers: Record<string, string | string[] | undefined>; body: Buffer }> {
  const { hostname, port } = new URL(base);
  return new Promise((resolve, reject) => {
    const req = request({ hostname, port, path, method: 'GET' }, (res) => {
      const chunks: Buffer[] = [];
      res.on('data', (c: Buffer) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode!, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end();
  });
}

describe('media files', () => {
  it.each([
    ['/media/demo/bracket-drawing.pdf', 'application/pdf'],
    ['/media/demo/bracket-sketch.png', 'image/png'],
    ['/media/demo/bracket.obj', 'model/obj'],
    ['/media/demo/bracket.glb', 'model/gltf-binary'],
    ['/media/demo/bracket-outline.dxf', 'image/vnd.dxf'],
    ['/media/occt-samples/cube-10x10mm/Cube%2010x10.stp', 'model/step'],
    ['/media/occt-samples/cube-10x10mm/Cube%2010x10.igs', 'model/iges'],
    ['/media/occt-samples/cube-10x10mm/Cube%2010x10.stl', 'model/stl'],
  ])('%s is served as %s', async (path, type) => {
    const res = await rawGet(svc.base, path);
    expect(res.status).toBe(200);
    expect(res.headers['content-type']).toBe(type);
    expect(Number(res.headers['content-length'])).toBe(res.body.length);
    expect(res.headers['x-content-type-options']).toBe('nosniff');
    expect(res.headers['content-security-policy']).toBe("default-src 'none'; sandbox");
  });

  it.each([
    '/media/../package.json',
    '/media/%2e%2e/package.json',
    '/media/demo/..%2F..%2Fpackage.json',
    '/media/occt-samples/../../package.json',
    '/media/occt-samples/%2e%2e/package.json',
    '/media/demo/',
    '/media/demo/missing.stl',
    '/media/demo/bracket.obj%00.png',
    '/media/demo%5C..%5C..%5Cpackage.json',
  ])('%s gives no file', async (path) => {
    // Dot segments are resolved before routing, so some of these leave "/media/" altogether.
    const res = await rawGet(svc.base, path);
    expect([404, 503]).toContain(res.status);
    expect(res.body.toString()).not.toContain('"name"');
  });

  it('follows no link out of the folder', () => {
    const root = join(dir, 'media');
    mkdirSync(join(root, 'inner'), { recursive: true });
    writeFileSync(join(dir, 'secret.txt'), 'secret');
    writeFileSync(join(root, 'inner', 'part.stl'), 'solid');
    symlinkSync(join(dir, 'secret.txt'), join(root, 'escape.stl'));
    symlinkSync(dir, join(root, 'up'));
    symlinkSync(join(root, 'inner', 'part.stl'), join(root, 'alias.stl'));
    expect(confinedFile(root, 'escape.stl')).toBeNull();
    expect(confinedFile(root, 'up/secret.txt')).toBeNull();
    expect(confinedFile(root, 'alias.stl')).toMatch(/inner[/\\]part\.stl$/);
    expect(confinedFile(root, 'inner/part.stl')).not.toBeNull();
  });
});

describe('the CAD worker folder', () => {
  it('carries the worker policy with this origin for the loader', async () => {
    const res = await rawGet(svc.base, '/cad-preview/occt-0.0.23/worker.js');
    expect(res.status).toBe(200);
    expect(res.headers['content-type']).toMatch(/^text\/javascript/);
    const policy = workerPolicy(svc.base);
    expect(res.headers['content-security-policy']).toBe(policy);
    expect(policy).toBe(
      `default-src 'none'; script-src ${svc.base}/cad-preview/occt-0.0.23/occt-import-js.js 'unsafe-eval'; connect-src 'none'; ` +
        "worker-src 'none'; child-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'",
    );
    expect(res.headers['cache-control']).toBe('no-store');
  });

  it('serves a tampered module of the same length while the test switch is on', async () => {
    const put = (on: boolean) =>
      fetch(`${svc.base}/api/test/media/`, { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ tamper_module: on }) });
    expect((await put(true)).status).toBe(200);
    const tampered = (await rawGet(svc.base, '/cad-preview/occt-0.0.23/occt-import-js.wasm')).body;
    expect(tampered.length).toBe(wasm.length);
    expect([...tampered].filter((b, i) => b !== wasm[i])).toHaveLength(1);
    await put(false);
    expect((await rawGet(svc.base, '/cad-preview/occt-0.0.23/occt-import-js.wasm')).body.equals(wasm)).toBe(true);
    expect((await plain.post('/api/test/media/', { tamper_module: true })).status).toBe(404);
  });
});

describe('hostile media answers', () => {
  it('exist only behind the test switch', async () => {
    expect((await rawGet(plain.base, '/media/test-faults/html.stl')).status).toBe(404);
  });

  it('answer with a redirect, an HTML page and a length over the limit', async () => {
    const redirect = await rawGet(svc.base, '/media/test-faults/redirect.stl');
    expect(redirect.status).toBe(302);
    expect(redirect.headers.location).toMatch(/^\/media\//);
    const html = await rawGet(svc.base, '/media/test-faults/html.stl');
    expect(html.headers['content-type']).toMatch(/^text\/html/);
    const over = await fetch(`${svc.base}/media/test-faults/over-length.stl`);
    expect(Number(over.headers.get('content-length'))).toBe(LIMIT + 1);
    await over.body?.cancel();
  });

  it('streams past the limit without declaring a length', async () => {
    const res = await fetch(`${svc.base}/media/test-faults/over-stream.stl`);
    expect(res.headers.get('content-length')).toBeNull();
    let total = 0;
    const reader = res.body!.getReader();
    while (total <= LIMIT) {
      const step = await reader.read();
      if (step.done) break;
      total += step.value.length;
    }
    await reader.cancel();
    expect(total).toBeGreaterThan(LIMIT);
  });

  it('keeps the demo files byte for byte', async () => {
    const res = await rawGet(svc.base, '/media/demo/bracket.glb');
    expect(res.body.equals(readFileSync(new URL('../media/demo/bracket.glb', import.meta.url)))).toBe(true);
  });
});
