import { readFileSync, statSync } from 'node:fs';
import { extname, join, normalize, sep } from 'node:path';
import type { ServerResponse } from 'node:http';

export const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.webp': 'image/webp',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.wasm': 'application/wasm',
  '.mp4': 'video/mp4',
  '.webm': 'video/webm',
  '.vtt': 'text/vtt; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.map': 'application/json',
};

/**
 * Serves the UI's plain-browser build at "/" and at "/app/". A path that names a file is served as it is;
 * any other path without a file extension gets index.html so the client-side router can take it.
 */
export class UiFiles {
  constructor(private readonly root: string) {}

  available(): boolean {
    try {
      return statSync(join(this.root, 'index.html')).isFile();
    } catch {
      return false;
    }
  }

  serve(method: string, pathname: string, res: ServerResponse): void {
    if (method !== 'GET' && method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD', 'Content-Type': 'application/json; charset=utf-8' });
      res.end(JSON.stringify({ detail: 'Метод не поддерживается.' }));
      return;
    }
    if (!this.available()) {
      res.writeHead(503, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end('UI не собран: выполните npm run build -w ui\n');
      return;
    }
    let rel = pathname;
    if (rel === '/app' || rel.startsWith('/app/')) rel = rel.slice(4) || '/';
    let decoded: string;
    try {
      decoded = decodeURIComponent(rel);
    } catch {
      return this.notFound(res);
    }
    if (decoded.includes('\0')) return this.notFound(res);
    const file = this.resolve(decoded);
    if (file) return this.send(method, file, res);
    if (extname(decoded) !== '' && !decoded.endsWith('.html')) return this.notFound(res);
    this.send(method, join(this.root, 'index.html'), res);
  }

  private resolve(rel: string): string | null {
    const candidate = normalize(join(this.root, rel));
    if (candidate !== this.root && !candidate.startsWith(this.root.endsWith(sep) ? this.root : this.root + sep)) return null;
    try {
      if (statSync(candidate).isFile()) return candidate;
    } catch {
      /* not a file */
    }
    return null;
  }

  private send(method: string, file: string, res: ServerResponse): void {
    const body = readFileSync(file);
    const type = CONTENT_TYPES[extname(file).toLowerCase()] ?? 'application/octet-stream';
    const immutable = file.includes(`${sep}assets${sep}`);
    res.writeHead(200, {
      'Content-Type': type,
      'Content-Length': body.length,
      'Cache-Control': immutable ? 'public, max-age=31536000, immutable' : 'no-cache',
      'X-Content-Type-Options': 'nosniff',
      // No other site may show the UI inside a frame of its own page (clickjacking).
      'Content-Security-Policy': "frame-ancestors 'none'",
      'X-Frame-Options': 'DENY',
    });
    res.end(method === 'HEAD' ? undefined : body);
  }

  private notFound(res: ServerResponse): void {
    res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
    res.end('Не найдено\n');
  }
}
