import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetchBoundedFile } from './download';

const answer = (chunks: number[], length?: number) =>
  new Response(new ReadableStream({ start(c) { for (const n of chunks) c.enqueue(new Uint8Array(n)); c.close(); } }),
    { status: 200, headers: length === undefined ? {} : { 'Content-Length': String(length) } });

afterEach(() => vi.unstubAllGlobals());

describe('bounded file read', () => {
  it.each([
    ['within the limit', [4, 6], undefined, 10],
    ['declared over the limit', [4], 11, 'download_limit'],
    ['streamed over the limit without a length', [6, 5], undefined, 'download_limit'],
  ])('%s', async (_, chunks, length, expected) => {
    vi.stubGlobal('fetch', vi.fn(async () => answer(chunks, length)));
    const read = fetchBoundedFile('/api/file/', 10, 30_000);
    if (typeof expected === 'number') expect((await read).byteLength).toBe(expected);
    else await expect(read).rejects.toThrow(expected);
  });

  it('sends nothing for a caller that gave up before the call', async () => {
    const fetch = vi.fn(async () => answer([1]));
    vi.stubGlobal('fetch', fetch);
    const gaveUp = new AbortController();
    gaveUp.abort();
    await expect(fetchBoundedFile('/api/file/', 10, 30_000, gaveUp.signal)).rejects.toThrow(/abort/i);
    expect(fetch).not.toHaveBeenCalled();
  });
});
