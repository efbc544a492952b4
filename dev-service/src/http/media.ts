import { createReadStream, readFileSync, realpathSync, statSync } from 'node:fs';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { extname, join, sep } from 'node:path';
import { CONTENT_TYPES } from './static.ts';

/** Types of the stored drawings and models that the UI table has no use for. */
export const MEDIA_TYPES: Record<string, string> = {
  ...CONTENT_TYPES,
  '.pdf': 'application/pdf',
  '.stl': 'model/stl',
  '.obj': 'model/obj',
  '.glb': 'model/gltf-binary',
  '.step': 'model/step',
  '.stp': 'model/step',
  '.iges': 'model/iges',
  '.igs': 'model/iges',
  '.dxf': 'image/vnd.dxf',
  '.gif': 'image/gif',
  '.bmp': 'image/bmp',
  '.tif': 'image/tiff',
  '.tiff': 'image/tiff',
};

/** Media is data, never a page: opened directly it runs nothing. */
const MEDIA_POLICY = "default-src 'none'; sandbox";

export const WORKER_DIR = '/cad-preview/occt-0.0.23/';
const LOADER = 'occt-import-js.js';
const MODULE = 'occt-import-js.wasm';

/** The CAD worker's policy with this service's origin in place of the app origin. */
export function workerPolicy(origin: string): string {
  return [
    "default-src 'none'",
    `script-src ${origin}${WORKER_DIR}${LOADER} 'unsafe-eval'`,
    "connect-src 'none'",
    "worker-src 'none'",
    "child-src 'none'",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
}

/**
 * The real file under `root` that `rel` names, or null: no "..", no NUL or backslash, and a link may
 * not lead out of the folder.
 */
export function confinedFile(root: string, rel: string): string | null {
  let decoded: string;
  try {
    decoded = decodeURIComponent(rel);
  } catch {
    return null;
  }
  if (decoded.includes('\0') || decoded.includes('\\')) return null;
  const parts = decoded.split('/').filter((p) => p !== '');
  if (parts.length === 0 || parts.some((p) => p === '..' || p === '.')) return null;
  try {
    const realRoot = realpathSync(root);
    const real = realpathSync(join(realRoot, ...parts));
    if (!real.startsWith(realRoot.endsWith(sep) ? realRoot : realRoot + sep)) return null;
    return statSync(real).isFile() ? real : null;
  } catch {
    return null;
  }
}

export interface MediaOptions {
  /** The folder served at "/media/". */
  root: string;
  /** Further folders served below "/media/<name>/". */
  mounts?: Record<string, string>;
  /** The UI build whose CAD worker folder is served with the worker's policy. */
  uiDist?: string | null;
  /** Hostile answers under "/media/test-faults/" and the tampered-module switch. */
  testFaults?: boolean;
}

const STREAM_CHUNK = 64 * 1024;
const PREVIEW_LIMIT = 20 * 1048576;

export class MediaFiles {
  tamperModule = false;

  constructor(private readonly opts: MediaOptions) {}

  /** Answers "/media/…" and the worker folder; returns false for any other path. */
  handle(req: IncomingMessage, res: ServerResponse, method: string, path: string): boolean {
    const media = path.startsWith('/media/');
    const worker = path.startsWith(WORKER_DIR) && !!this.opts.uiDist;
    if (!media && !worker) return false;
    if (method !== 'GET' && method !== 'HEAD') {
      req.resume();
      res.writeHead(405, { Allow: 'GET, HEAD', 'Content-Type': 'application/json; charset=utf-8' });
      res.end(JSON.stringify({ detail: 'Метод не поддерживается.' }));
      return true;
    }
    req.resume();
    if (worker) return this.worker(req, res, method, path.slice(WORKER_DIR.length));
    const rel = path.slice('/media/'.length);
    if (this.opts.testFaults && rel.startsWith('test-faults/')) return this.fault(res, rel.slice('test-faults/'.length));
    const [first, ...rest] = rel.split('/');
    const mount = this.opts.mounts && Object.hasOwn(this.opts.mounts, first) ? this.opts.mounts[first] : null;
    const file = mount ? confinedFile(mount, rest.join('/')) : confinedFile(this.opts.root, rel);
    if (!file) return notFound(res);
    const type = MEDIA_TYPES[extname(file).toLowerCase()] ?? 'application/octet-stream';
    this.sendFile(res, method, file, type, MEDIA_POLICY);
    return true;
  }

  private worker(req: IncomingMessage, res: ServerResponse, method: string, rel: string): boolean {
    const file = confinedFile(join(this.opts.uiDist!, ...WORKER_DIR.split('/').filter(Boolean)), rel);
    if (!file) return notFound(res);
    const type = MEDIA_TYPES[extname(file).toLowerCase()] ?? 'application/octet-stream';
    const host = req.headers.host ?? '';
    const origin = /^[A-Za-z0-9.\-[\]:]{1,255}$/.test(host) ? `http://${host}` : "'none'";
    if (this.tamperModule && file.endsWith(MODULE)) {
      const body = readFileSync(file);
      body[body.length >> 1] ^= 0xff;
      res.writeHead(200, this.headers(type, body.length, workerPolicy(origin)));
      res.end(method === 'HEAD' ? undefined : body);
      return true;
    }
    this.sendFile(res, method, file, type, workerPolicy(origin));
    return true;
  }

  private headers(type: string, length: number, policy: string): Record<string, string | number> {
    return {
      'Content-Type': type,
      'Content-Length': length,
      'Cache-Control': 'no-store',
      'X-Content-Type-Options': 'nosniff',
      'Referrer-Policy': 'no-referrer',
      'Content-Security-Policy': policy,
    };
  }

  private sendFile(res: ServerResponse, method: string, file: string, type: string, policy: string): void {
    const size = statSync(file).size;
    res.writeHead(200, this.headers(type, size, policy));
    if (method === 'HEAD') {
      res.end();
      return;
    }
    createReadStream(file)
      .on('error', () => res.destroy())
      .pipe(res);
  }

  /** Answers a preview should refuse. */
  private fault(res: ServerResponse, name: string): boolean {
    switch (name) {
      case 'redirect.stl':
        res.writeHead(302, { Location: '/media/occt-samples/cube-10x10mm/Cube%2010x10.stl', 'Content-Length': 0 });
        res.end();
        return true;
      case 'html.stl': {
        const body = Buffer.from('<!doctype html><title>Вход</title><p>Войдите, чтобы продолжить.</p>');
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': body.length });
        res.end(body);
        return true;
      }
      case 'over-length.stl':
        // The declared length is over the limit; the body would follow if the reader waited.
        res.writeHead(200, { 'Content-Type': 'model/stl', 'Content-Length': PREVIEW_LIMIT + 1 });
        stream(res, PREVIEW_LIMIT + 1, 0);
        return true;
      case 'over-stream.stl':
        // No length is declared; the chunks run past the limit.
        res.writeHead(200, { 'Content-Type': 'model/stl', 'Transfer-Encoding': 'chunked' });
        stream(res, PREVIEW_LIMIT + 4 * STREAM_CHUNK, 0);
        return true;
      case 'slow.stp':
        // A model that trickles in, for cancelling a preparation in flight.
        res.writeHead(200, { 'Content-Type': 'model/step', 'Transfer-Encoding': 'chunked' });
        stream(res, 60, 1000, 1);
        return true;
      default:
        return notFound(res);
    }
  }
}

/** Writes `total` bytes of spaces, pausing `delayMs` between chunks; stops when the reader leaves. */
function stream(res: ServerResponse, total: number, delayMs: number, chunk = STREAM_CHUNK): void {
  let sent = 0;
  let timer: NodeJS.Timeout | null = null;
  const block = Buffer.alloc(chunk, 0x20);
  const stop = () => {
    if (timer) clearTimeout(timer);
    sent = total;
  };
  res.on('close', stop);
  const next = () => {
    timer = null;
    while (sent < total && !res.destroyed) {
      const n = Math.min(chunk, total - sent);
      sent += n;
      const more = res.write(n === chunk ? block : block.subarray(0, n));
      if (sent >= total) {
        res.end();
        return;
      }
      if (delayMs > 0) {
        timer = setTimeout(next, delayMs);
        return;
      }
      if (!more) {
        res.once('drain', next);
        return;
      }
    }
  };
  next();
}

function notFound(res: ServerResponse): true {
  res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8', 'Cache-Control': 'no-store' });
  res.end('Не найдено\n');
  return true;
}
