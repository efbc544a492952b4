// Exact CAD import on the page side: model and kernel module fetched together, the module's
// digest checked, then one worker per import that receives bytes only and is always terminated.
import { PreviewError, codeOf } from './errors';
import { checkCadResult, type CadResult } from './checks/cadResult';
import { fetchLimited } from './mediaFetch';
import {
  CAD_MODULE_URL,
  CAD_WORKER_NAME,
  CAD_WORKER_URL,
  MAX_MODULE_BYTES,
  MAX_PREVIEW_BYTES,
  PREPARE_TIMEOUT_MS,
} from './limits';

const WORKER_CODES = new Set(['CAD_INVALID_INPUT', 'CAD_IMPORT_FAILED', 'CAD_PREVIEW_LIMIT', 'CAD_IMPORT_OR_LIMIT_FAILED']);

export interface ExactCadOptions {
  format: 'step' | 'iges';
  /** The model bytes (a screen's loader or the media fetch). */
  loadModel: (signal: AbortSignal) => Promise<ArrayBuffer>;
  signal?: AbortSignal;
  /** Test seams; the defaults are the shipped module, digest and worker. */
  loadModule?: (signal: AbortSignal) => Promise<ArrayBuffer>;
  expectedDigest?: string;
  startWorker?: () => Worker;
  timeoutMs?: number;
}

/** A failed import: `code` is what the screen tells apart, `reason` the step that failed. */
export class CadImportError extends PreviewError {
  constructor(code: string, readonly reason: string) {
    super(code);
  }
}

let lastId = 0;

export function defaultLoadModule(signal: AbortSignal): Promise<ArrayBuffer> {
  return fetchLimited(new URL(CAD_MODULE_URL, location.href), { limit: MAX_MODULE_BYTES, signal });
}

function defaultStartWorker(): Worker {
  return new Worker(new URL(CAD_WORKER_URL, location.href), { name: CAD_WORKER_NAME, type: 'classic' });
}

export async function sha256Hex(bytes: ArrayBuffer): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

function abortError(): PreviewError {
  return new PreviewError('CAD_CANCELLED_OR_TIMEOUT');
}

export async function importExactCad(opts: ExactCadOptions): Promise<CadResult> {
  const controller = new AbortController();
  const signal = controller.signal;
  const follow = () => controller.abort();
  opts.signal?.addEventListener('abort', follow, { once: true });
  if (opts.signal?.aborted) controller.abort();
  const timer = setTimeout(() => controller.abort(), opts.timeoutMs ?? PREPARE_TIMEOUT_MS);
  let worker: Worker | null = null;
  try {
    const [model, wasm] = await Promise.all([opts.loadModel(signal), (opts.loadModule ?? defaultLoadModule)(signal)]);
    if (signal.aborted) throw abortError();
    if (!(model instanceof ArrayBuffer) || model.byteLength === 0 || model.byteLength > MAX_PREVIEW_BYTES) {
      throw new PreviewError('CAD_PREVIEW_LIMIT');
    }
    const expected = opts.expectedDigest ?? __QOR_OCCT_WASM_SHA256__;
    if (!(wasm instanceof ArrayBuffer) || !/^[0-9a-f]{64}$/.test(expected) || (await sha256Hex(wasm)) !== expected) {
      throw new PreviewError('CAD_ASSET_INTEGRITY_FAILED');
    }
    if (signal.aborted) throw abortError();

    const id = ++lastId;
    const started = (opts.startWorker ?? defaultStartWorker)();
    worker = started;
    return await new Promise<CadResult>((resolve, reject) => {
      signal.addEventListener('abort', () => reject(abortError()), { once: true });
      started.onerror = (event) => {
        event.preventDefault?.();
        reject(new PreviewError('CAD_WORKER_FAILED'));
      };
      started.onmessageerror = () => reject(new PreviewError('CAD_WORKER_FAILED'));
      started.onmessage = (event: MessageEvent) => {
        const data = event.data as { kind?: unknown; code?: unknown } | null;
        if (data && data.kind === 'error') {
          reject(new PreviewError(typeof data.code === 'string' && WORKER_CODES.has(data.code) ? data.code : 'CAD_INVALID_OR_LIMIT_RESULT'));
          return;
        }
        const checked = checkCadResult(data, id);
        if (checked.ok) resolve(checked.result);
        else reject(new PreviewError(checked.code));
      };
      started.postMessage({ kind: 'import', id, format: opts.format, model, wasm }, [model, wasm]);
    });
  } catch (err) {
    const reason = signal.aborted ? 'CAD_CANCELLED_OR_TIMEOUT' : codeOf(err, 'CAD_PREVIEW_UNAVAILABLE');
    throw new CadImportError(signal.aborted ? 'CAD_CANCELLED_OR_TIMEOUT' : 'CAD_PREVIEW_UNAVAILABLE', reason);
  } finally {
    clearTimeout(timer);
    opts.signal?.removeEventListener('abort', follow);
    controller.abort();
    worker?.terminate();
  }
}
