import type { IncomingMessage, ServerResponse } from 'node:http';

const APP_ORIGINS = new Set(['qor://localhost', 'http://qor.localhost', 'https://qor.localhost']);
const LOOPBACK = /^http:\/\/(127\.0\.0\.1|localhost|\[::1\])(:[0-9]{1,5})?$/;

export function allowedOrigin(origin: string | undefined): boolean {
  return !!origin && (APP_ORIGINS.has(origin) || LOOPBACK.test(origin));
}

/** Adds the CORS answer for an allowed origin; returns true when the request was a preflight. */
export function applyCors(req: IncomingMessage, res: ServerResponse): boolean {
  const origin = req.headers.origin;
  res.setHeader('Vary', 'Origin');
  if (allowedOrigin(origin)) {
    res.setHeader('Access-Control-Allow-Origin', origin!);
    res.setHeader('Access-Control-Expose-Headers', 'Retry-After');
  }
  const preflight = req.method === 'OPTIONS' && typeof req.headers['access-control-request-method'] === 'string';
  if (!preflight) return false;
  if (allowedOrigin(origin)) {
    res.setHeader('Access-Control-Allow-Methods', 'GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS');
    res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type');
    res.setHeader('Access-Control-Max-Age', '600');
    res.writeHead(204);
  } else {
    res.writeHead(403, { 'Content-Type': 'application/json; charset=utf-8' });
    res.write(JSON.stringify({ detail: 'Источник запроса не разрешён.' }));
  }
  res.end();
  return true;
}
