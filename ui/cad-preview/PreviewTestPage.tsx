// A bare page that shows one preview, for builds made for local testing only: the address and
// format come from the query (?src=/media/…&format=stl) or from a chosen local file.
import { Suspense, useEffect, useMemo, useState } from 'react';
import { useSearchParams } from 'react-router';
import { LazyCadPreview } from './index';

declare global {
  interface Window {
    /** Benchmarks: one exact CAD import of a media file, call to checked result, in milliseconds. */
    qorCadImportMs?: (src: string, format: 'step' | 'iges', timeoutMs?: number) => Promise<number>;
  }
}

export function PreviewTestPage() {
  const [params] = useSearchParams();
  const src = params.get('src') ?? '';
  const [file, setFile] = useState<File | null>(null);
  const [outcome, setOutcome] = useState('');
  const format = file ? file.name : (params.get('format') ?? src.split(/[?#]/)[0]);
  const loadBytes = useMemo(() => (file ? () => file.arrayBuffer() : undefined), [file]);
  useEffect(() => {
    window.qorCadImportMs = async (media, kind, timeoutMs) => {
      const [{ importExactCad }, { fetchLimited, mediaAddress }] = await Promise.all([import('./exactCad'), import('./mediaFetch')]);
      const started = performance.now();
      await importExactCad({
        format: kind,
        timeoutMs,
        loadModel: (signal) => fetchLimited(mediaAddress(media, { pageHref: location.href, serviceOrigin: '' }), { limit: 20 * 1048576, signal }),
      });
      return performance.now() - started;
    };
    return () => {
      delete window.qorCadImportMs;
    };
  }, []);
  return (
    <main className="cad-preview-test" style={{ padding: 24 }}>
      <h1>Предпросмотр файла</h1>
      <label>
        Файл с диска{' '}
        <input type="file" onChange={(e) => setFile(e.target.files?.[0] ?? null)} />
      </label>
      <output data-testid="preview-outcome">{outcome}</output>
      {(src || file) && (
        <Suspense fallback={null}>
          <LazyCadPreview
            key={file ? `file:${file.name}:${file.size}` : `src:${src}`}
            url={file ? '' : src}
            format={format}
            title={params.get('title') ?? undefined}
            loadBytes={loadBytes}
            onOutcome={setOutcome}
          />
        </Suspense>
      )}
    </main>
  );
}

export default PreviewTestPage;
