// A bare page that shows one preview, for builds made for local testing only: the address and
// format come from the query (?src=/media/…&format=stl) or from a chosen local file.
import { Suspense, useMemo, useState } from 'react';
import { useSearchParams } from 'react-router';
import { LazyCadPreview } from './index';

export function PreviewTestPage() {
  const [params] = useSearchParams();
  const src = params.get('src') ?? '';
  const [file, setFile] = useState<File | null>(null);
  const [outcome, setOutcome] = useState('');
  const format = file ? file.name : (params.get('format') ?? src.split(/[?#]/)[0]);
  const loadBytes = useMemo(() => (file ? () => file.arrayBuffer() : undefined), [file]);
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
