// Downloads of preview bytes: the address rule is applied before any request, nothing is
// sent with the request but the address, and the length limit holds while the body streams.
import { PreviewError } from './errors';

export interface AddressContext {
  /** The page's own address (location.href). */
  pageHref: string;
  /** The service origin in effect ("" when it is the page's own origin). */
  serviceOrigin: string;
}

/** The absolute media address, or DOCUMENT_MEDIA_ORIGIN_REJECTED. */
export function mediaAddress(raw: string, ctx: AddressContext): URL {
  let url: URL;
  try {
    url = new URL(raw, ctx.pageHref);
  } catch {
    throw new PreviewError('DOCUMENT_MEDIA_ORIGIN_REJECTED');
  }
  const page = new URL(ctx.pageHref).origin;
  let service = '';
  try {
    service = ctx.serviceOrigin ? new URL(ctx.serviceOrigin).origin : '';
  } catch {
    service = '';
  }
  const originOk = url.origin !== 'null' && (url.origin === page || (service !== '' && url.origin === service));
  // A bare "#" leaves url.hash empty, so the text itself is checked for a fragment.
  const clean = !url.username && !url.password && !url.hash && !raw.includes('#');
  if (!originOk || !clean || !url.pathname.startsWith('/media/')) {
    throw new PreviewError('DOCUMENT_MEDIA_ORIGIN_REJECTED');
  }
  return url;
}

export interface LimitedFetch {
  limit: number;
  signal: AbortSignal;
  /** The code for too many bytes. */
  limitCode?: string;
}

const REFUSED_TYPE = /^\s*(text\/html|application\/xhtml\+xml|application\/json|[^;]*\+json)\s*(;|$)/i;

/**
 * GETs the address without cookies or credentials; a redirect, a failed status or an HTML/JSON
 * answer is DOCUMENT_DOWNLOAD_FAILED, more than `limit` bytes DOCUMENT_PREVIEW_LIMIT.
 */
export async function fetchLimited(url: URL | string, { limit, signal, limitCode = 'DOCUMENT_PREVIEW_LIMIT' }: LimitedFetch): Promise<ArrayBuffer> {
  let res: Response;
  try {
    res = await fetch(url, {
      method: 'GET',
      credentials: 'omit',
      redirect: 'error',
      cache: 'no-store',
      referrerPolicy: 'no-referrer',
      signal,
    });
  } catch (err) {
    if (signal.aborted) throw err;
    throw new PreviewError('DOCUMENT_DOWNLOAD_FAILED');
  }
  const refuse = async (code: string): Promise<never> => {
    await res.body?.cancel().catch(() => {});
    throw new PreviewError(code);
  };
  if (!res.ok || res.type === 'opaqueredirect' || res.redirected) return refuse('DOCUMENT_DOWNLOAD_FAILED');
  if (REFUSED_TYPE.test(res.headers.get('content-type') ?? '')) return refuse('DOCUMENT_DOWNLOAD_FAILED');
  const declared = res.headers.get('content-length');
  if (declared !== null && /^\s*\d+\s*$/.test(declared) && Number(declared) > limit) return refuse(limitCode);
  if (!res.body) return new ArrayBuffer(0);

  const reader = res.body.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    let step: ReadableStreamReadResult<Uint8Array>;
    try {
      step = await reader.read();
    } catch (err) {
      if (signal.aborted) throw err;
      throw new PreviewError('DOCUMENT_DOWNLOAD_FAILED');
    }
    if (step.done) break;
    total += step.value.byteLength;
    if (total > limit) {
      await reader.cancel().catch(() => {});
      throw new PreviewError(limitCode);
    }
    chunks.push(step.value);
  }
  const joined = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    joined.set(chunk, at);
    at += chunk.byteLength;
  }
  return joined.buffer;
}
