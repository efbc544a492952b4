// Files that are not JSON (CSV reports, stored documents): fetched with only the bearer
// token and handed to the user as a download.

import { apiEndpoint, getAccessToken, renewAccessToken } from './client';
import { TransportError } from './errors';

export async function fetchFile(path: string, signal?: AbortSignal): Promise<Blob> {
  const token = getAccessToken();
  let response: Response;
  try {
    response = await fetch(apiEndpoint(path), {
      headers: token ? { Authorization: `Bearer ${token}` } : {},
      signal,
    });
  } catch (error) {
    if (signal?.aborted) throw error;
    throw new TransportError(false, error);
  }
  if (!response.ok) throw new Error(await response.text());
  return response.blob();
}

export async function downloadFile(path: string, fileName: string, signal?: AbortSignal): Promise<void> {
  const blob = await fetchFile(path, signal);
  const url = URL.createObjectURL(blob);
  try {
    const link = document.createElement('a');
    link.href = url;
    link.download = fileName;
    link.rel = 'noopener';
    document.body.appendChild(link);
    link.click();
    link.remove();
  } finally {
    URL.revokeObjectURL(url);
  }
}

/**
 * A stored file's bytes: at most `limit` bytes within `timeoutMs`, else an error; no redirect is
 * followed, and a refused access token is renewed once.
 */
export async function fetchBoundedFile(path: string, limit: number, timeoutMs: number, outer?: AbortSignal): Promise<ArrayBuffer> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  const abort = () => controller.abort();
  outer?.addEventListener('abort', abort);
  // A caller that gave up before the call sends nothing (the listener above hears only later aborts).
  if (outer?.aborted) controller.abort();
  try {
    if (controller.signal.aborted) throw new DOMException('The operation was aborted.', 'AbortError');
    const get = (token: string | null) =>
      fetch(apiEndpoint(path), { headers: token ? { Authorization: `Bearer ${token}` } : {}, signal: controller.signal, cache: 'no-store', redirect: 'error' });
    const token = getAccessToken();
    let res = await get(token);
    if (res.status === 401) {
      // A reading: one renewal of the access token and one more attempt.
      const renewed = await renewAccessToken(token);
      if (renewed) res = await get(renewed);
    }
    if (!res.ok || !res.body) throw new Error('download_failed');
    const declared = Number(res.headers.get('Content-Length') ?? 'NaN');
    if (declared > limit) throw new Error('download_limit');
    const reader = res.body.getReader();
    const parts: Uint8Array[] = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > limit) {
        await reader.cancel();
        throw new Error('download_limit');
      }
      parts.push(value);
    }
    const out = new Uint8Array(size);
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out.buffer;
  } finally {
    clearTimeout(timer);
    outer?.removeEventListener('abort', abort);
  }
}
