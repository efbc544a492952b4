import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { Db } from '../db/database.ts';
import { setting } from '../db/database.ts';
import type { TokenSettings } from '../auth/tokens.ts';
import { readAccess, sessionOpen } from '../auth/tokens.ts';
import { AttemptLimiter, type AttemptRules } from '../auth/attempts.ts';
import { applyCors } from './cors.ts';
import { FaultTable } from './faults.ts';
import { HostCheck } from './host.ts';
import { boundaryOf, parseMultipart } from './multipart.ts';
import { UiFiles } from './static.ts';
import {
  HttpError,
  badRequest,
  notAuthenticated,
  passwordChangeRequired,
  tokenNotValid,
} from './errors.ts';

export interface AppOptions {
  db: Db;
  uiDist?: string;
  testFaults?: boolean;
  accessTtlSeconds?: number;
  refreshTtlSeconds?: number;
  /** Shortest gap between two hand-off polls of one code before the answer is 429. */
  handoffMinPollGapMs?: number;
  now?: () => number;
  log?: (line: string) => void;
  /** The origin the service is reached at, used for links it builds; default: the address it listens on. */
  publicOrigin?: string;
  /** Host names accepted besides the loopback ones, the listen address and the public origin's host. */
  allowedHosts?: string[];
  /** Limits of failed password attempts per account and per address. */
  attemptRules?: AttemptRules;
}

export interface AuthUser {
  id: number;
  username: string;
  display_name: string;
  must_change_password: number;
  sid: string;
}

export interface Reply {
  status?: number;
  body?: unknown; // JSON
  /** A text answer, HTML unless the headers name another type. */
  html?: string;
  headers?: Record<string, string>;
  /** Writes the whole answer itself (binary or paced bodies). */
  send?: (res: ServerResponse) => void;
}

export interface Ctx {
  app: App;
  req: IncomingMessage;
  url: URL;
  method: string;
  params: string[];
  body: unknown;
  /** What the route's `prepare` step resolved to (undefined without one). */
  prepared: unknown;
  /** The client's network address. */
  address: string;
  /** The signed-in user; 401 without a valid token, 403 while a temporary password is not changed. */
  auth(opts?: { allowPasswordChange?: boolean }): AuthUser;
}

export type Handler = (ctx: Ctx) => Reply;

/**
 * Slow work of a request (password hashing) that runs before the handler and outside its transaction,
 * so the service keeps answering and the write lock is held only for the writes themselves.
 */
export type Prepare = (ctx: Ctx) => Promise<unknown>;

export interface RouteOptions {
  change?: boolean;
  /** 'multipart': form data with files (the body is a MultipartBody). */
  body?: 'json' | 'form' | 'multipart';
  /** Largest body in bytes the route reads (default 1 MiB); only file uploads raise it. */
  maxBody?: number;
  prepare?: Prepare;
}

/** Answers a whole request itself (files, streams); returns false to leave it to the routes. */
export type RawHandler = (req: IncomingMessage, res: ServerResponse, method: string, path: string) => boolean;

interface Route {
  method: string;
  pattern: RegExp;
  handler: Handler;
  change: boolean;
  body: 'json' | 'form' | 'multipart';
  maxBody: number;
  prepare: Prepare | null;
}

/** The client went away while its request was read. */
class ClientAborted extends Error {}

const MAX_BODY = 1024 * 1024;

export class App {
  readonly db: Db;
  readonly tokens: TokenSettings;
  readonly faults: FaultTable | null;
  readonly handoffMinPollGapMs: number;
  readonly now: () => number;
  /** Milliseconds added to the real clock; set by tests through /api/test/clock/ (test faults only). */
  clockShiftMs = 0;
  readonly attempts: AttemptLimiter;
  private readonly hosts: HostCheck;
  private readonly routes: Route[] = [];
  private readonly rawHandlers: RawHandler[] = [];
  private readonly ui: UiFiles | null;
  private readonly log: (line: string) => void;

  constructor(opts: AppOptions) {
    this.db = opts.db;
    const base = opts.now ?? Date.now;
    this.now = () => base() + this.clockShiftMs;
    const secret = setting(opts.db, 'token_secret');
    if (!secret) throw new Error('database has no token secret; was it migrated?');
    this.tokens = {
      secret,
      accessTtlSeconds: opts.accessTtlSeconds ?? 900,
      refreshTtlSeconds: opts.refreshTtlSeconds ?? 30 * 24 * 3600,
      now: this.now,
    };
    this.faults = opts.testFaults ? new FaultTable() : null;
    this.handoffMinPollGapMs = opts.handoffMinPollGapMs ?? 2000;
    this.ui = opts.uiDist ? new UiFiles(opts.uiDist) : null;
    this.log = opts.log ?? (() => {});
    this.attempts = new AttemptLimiter(this.now, opts.attemptRules);
    this.hosts = new HostCheck(opts.publicOrigin ?? null, opts.allowedHosts ?? []);
  }

  /** The origin of links the service builds (known once it listens, unless configured). */
  get publicOrigin(): string {
    return this.hosts.origin;
  }

  route(method: string, path: string | RegExp, handler: Handler, opts: RouteOptions = {}) {
    const pattern = typeof path === 'string' ? new RegExp(`^${path.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) : path;
    this.routes.push({
      method,
      pattern,
      handler,
      change: opts.change ?? !['GET', 'HEAD'].includes(method),
      body: opts.body ?? 'json',
      maxBody: opts.maxBody ?? MAX_BODY,
      prepare: opts.prepare ?? null,
    });
  }

  /** The longest body the request's route reads: 1 MiB unless a file route allows more. */
  private bodyLimit(req: IncomingMessage): number {
    const method = (req.method ?? 'GET').toUpperCase();
    const path = (req.url ?? '/').split('?')[0];
    let limit = MAX_BODY;
    for (const r of this.routes) if (r.maxBody > limit && r.method === method && r.pattern.test(path)) limit = r.maxBody;
    return limit;
  }

  raw(handler: RawHandler): void {
    this.rawHandlers.push(handler);
  }

  listen(port: number, host: string): Promise<Server> {
    const server = createServer((req, res) => {
      this.handle(req, res).catch((err) => {
        if (err instanceof ClientAborted) {
          this.log(`request abandoned by the client: ${req.method} ${req.url?.split('?')[0]}`);
          res.destroy();
          return;
        }
        this.log(`internal error: ${err instanceof Error ? err.stack : String(err)}`);
        if (!res.headersSent) sendJson(res, 500, { detail: 'Внутренняя ошибка сервиса.' });
        else res.destroy();
      });
    });
    return new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, host, () => {
        server.off('error', reject);
        const address = server.address();
        this.hosts.listening(host, typeof address === 'object' && address ? address.port : port);
        resolve(server);
      });
    });
  }

  async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    // A page of another site that resolves its own name to this machine must not reach the service.
    if (!this.hosts.accepts(req.headers.host)) {
      return sendJson(res, 421, { detail: 'Запрос адресован другому узлу.' }, false, true);
    }
    const declared = req.headers['content-length'];
    if (declared !== undefined && !(Number(declared) <= this.bodyLimit(req))) {
      // Refused before a byte of the body is read; the connection closes after the answer.
      return sendJson(res, 413, { detail: 'Тело запроса слишком большое.' }, false, true);
    }
    if (applyCors(req, res)) return;
    const method = (req.method ?? 'GET').toUpperCase();
    // Prefixing keeps a target such as "//host/path" a path instead of a network address.
    const target = req.url?.startsWith('/') ? req.url : '/';
    let url: URL;
    try {
      url = new URL(`http://service.invalid${target}`);
    } catch {
      return sendJson(res, 400, { detail: 'Некорректный адрес запроса.' });
    }
    const path = url.pathname;
    for (const raw of this.rawHandlers) if (raw(req, res, method, path)) return;

    let drop = false;
    let cut = false;
    if (this.faults && path.startsWith('/api/') && !path.startsWith('/api/test/')) {
      const plan = this.faults.take(method, path);
      if (plan.delayMs > 0) await new Promise((r) => setTimeout(r, plan.delayMs));
      if (plan.status !== null) {
        await drain(req);
        return sendJson(res, plan.status, { detail: 'Сбой, внесённый тестом.' });
      }
      drop = plan.drop;
      cut = plan.cut && !plan.drop;
    }

    const candidates = this.routes.filter((r) => r.pattern.test(path));
    if (candidates.length === 0) {
      if (path.startsWith('/api/') || !this.ui) {
        await drain(req);
        return sendJson(res, 404, { detail: 'Не найдено.' });
      }
      await drain(req);
      return this.ui.serve(method, path, res);
    }
    const route = candidates.find((r) => r.method === method || (method === 'HEAD' && r.method === 'GET'));
    if (!route) {
      await drain(req);
      res.setHeader('Allow', [...new Set(candidates.map((r) => r.method))].join(', '));
      return sendJson(res, 405, { detail: `Метод ${method} не поддерживается.` });
    }

    if (declared !== undefined && !(Number(declared) <= route.maxBody)) {
      return sendJson(res, 413, { detail: 'Тело запроса слишком большое.' }, false, true);
    }

    let reply: Reply;
    try {
      const body = await readBody(req, route.body, route.maxBody);
      const params = path.match(route.pattern)!.slice(1);
      const ctx: Ctx = {
        app: this,
        req,
        url,
        method,
        params,
        body,
        prepared: undefined,
        address: req.socket.remoteAddress ?? '',
        auth: (o) => this.authenticate(req, o),
      };
      if (route.prepare) ctx.prepared = await route.prepare(ctx);
      // Immediate: a change takes the write lock before its first read, so two processes on one file
      // wait for each other (busy timeout) instead of failing when a read lock cannot be upgraded.
      reply = route.change ? this.db.transaction(() => route.handler(ctx)).immediate() : route.handler(ctx);
    } catch (err) {
      if (!(err instanceof HttpError)) throw err;
      reply = { status: err.status, body: err.body, headers: err.headers };
    }
    if (drop) {
      // The change (if any) is committed; the caller never learns the outcome.
      res.socket?.destroy();
      return;
    }
    for (const [k, v] of Object.entries(reply.headers ?? {})) res.setHeader(k, v);
    if (reply.send) return reply.send(res);
    let status: number;
    let headers: Record<string, string>;
    let payload: Buffer;
    if (reply.html !== undefined) {
      status = reply.status ?? 200;
      headers = { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store', ...reply.headers };
      payload = Buffer.from(reply.html);
    } else if (reply.body === undefined) {
      status = reply.status ?? 204;
      headers = { 'Cache-Control': 'no-store' };
      payload = Buffer.alloc(0);
    } else {
      status = reply.status ?? 200;
      headers = { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' };
      payload = Buffer.from(JSON.stringify(reply.body));
    }
    if (cut) {
      // The head and part of the body go out, then the connection closes.
      res.writeHead(status === 204 ? 200 : status, { ...headers, 'Content-Length': String(payload.length + 1) });
      res.write(payload.subarray(0, Math.floor(payload.length / 2)), () => res.socket?.destroy());
      return;
    }
    if (status !== 204) headers['Content-Length'] = String(payload.length);
    res.writeHead(status, headers);
    res.end(method === 'HEAD' ? undefined : payload);
  }

  private authenticate(req: IncomingMessage, opts: { allowPasswordChange?: boolean } = {}): AuthUser {
    const header = req.headers.authorization;
    if (!header) throw notAuthenticated();
    const m = /^Bearer ([A-Za-z0-9_\-.]{1,4096})$/.exec(header);
    if (!m) throw tokenNotValid();
    const claims = readAccess(this.tokens, m[1]);
    if (!claims || !sessionOpen(this.db, claims.sid)) throw tokenNotValid();
    const user = this.db
      .prepare('SELECT id, username, display_name, must_change_password, is_active FROM users WHERE id = ?')
      .get(claims.sub) as (Omit<AuthUser, 'sid'> & { is_active: number }) | undefined;
    if (!user || user.is_active !== 1) throw tokenNotValid();
    if (user.must_change_password === 1 && !opts.allowPasswordChange) throw passwordChangeRequired();
    return {
      id: user.id,
      username: user.username,
      display_name: user.display_name,
      must_change_password: user.must_change_password,
      sid: claims.sid,
    };
  }
}

export function sendJson(res: ServerResponse, status: number, body: unknown, headOnly = false, close = false): void {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store',
    ...(close ? { Connection: 'close' } : {}),
  });
  res.end(headOnly ? undefined : text);
}

async function drain(req: IncomingMessage): Promise<void> {
  req.resume();
}

async function readRaw(req: IncomingMessage, limit: number): Promise<Buffer> {
  const chunks: Buffer[] = [];
  let size = 0;
  try {
    for await (const chunk of req) {
      size += (chunk as Buffer).length;
      if (size > limit) throw new HttpError(413, { detail: 'Тело запроса слишком большое.' });
      chunks.push(chunk as Buffer);
    }
  } catch (err) {
    if (err instanceof HttpError) throw err;
    throw new ClientAborted('the client closed the connection while sending the body', { cause: err });
  }
  // A client that ends the connection early can also end the stream without an error.
  if (!req.complete) throw new ClientAborted('the body ended before its declared length');
  return Buffer.concat(chunks);
}

async function readBody(req: IncomingMessage, kind: 'json' | 'form' | 'multipart', limit: number): Promise<unknown> {
  const method = (req.method ?? 'GET').toUpperCase();
  if (method === 'GET' || method === 'HEAD' || method === 'OPTIONS') return undefined;
  if (kind === 'multipart') {
    const boundary = boundaryOf(req.headers['content-type']);
    if (!boundary) {
      await drain(req);
      throw badRequest('Ожидается тело формы multipart/form-data.');
    }
    return parseMultipart(await readRaw(req, limit), boundary);
  }
  const raw = await readRaw(req, limit);
  const text = raw.toString('utf8');
  if (kind === 'form') return new URLSearchParams(text);
  if (text.trim() === '') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    throw badRequest('Некорректный JSON в теле запроса.');
  }
}
