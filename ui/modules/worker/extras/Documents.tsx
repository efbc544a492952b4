import { Suspense, useState } from 'react';
import { LazyCadPreview } from '../../../cad-preview';
import { MAX_PREVIEW_BYTES, PREPARE_TIMEOUT_MS } from '../../../cad-preview/limits';
import { withOrg } from '../../../frame/api/client';
import { Button } from '../../../frame/components/Button';
import { Notice } from '../../../frame/components/Notice';
import { DOWNLOAD_LIMIT, DOWNLOAD_TIMEOUT_MS, fetchDocument, type StepDocument } from './api';
import { documentDownloadPath, PREVIEW_FORMATS, safeFileName } from './records';
import { DOC_TEXT, EXTRAS_TEXT } from './texts';

interface Props {
  organizationId: number;
  /** "worker-tasks/" + step, "master-board/tasks/" + id or "quality-board/items/" + step/gate/lot. */
  context: string;
  documents: StepDocument[];
}

/** Hands bytes to the user as a file under a safe name made from the title. */
function save(bytes: ArrayBuffer, name: string): void {
  const url = URL.createObjectURL(new Blob([bytes]));
  try {
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.rel = 'noopener';
    document.body.appendChild(link);
    link.click();
    link.remove();
  } finally {
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
}

/** "Чертежи и документы": preview of the formats the viewer knows, and download of every document. */
export function Documents({ organizationId, context, documents }: Props) {
  /** The request path of a document, or null: refused without a request. */
  const pathOf = (id: string) => {
    const path = documentDownloadPath(context, id);
    return path === null ? null : withOrg(path, organizationId);
  };
  const [preview, setPreview] = useState<StepDocument | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);

  const download = async (d: StepDocument) => {
    const path = pathOf(d.id);
    setFailed(null);
    if (path === null) return setFailed(d.id); // refused without a request
    setBusy(d.id);
    try {
      save(await fetchDocument(path, DOWNLOAD_LIMIT, DOWNLOAD_TIMEOUT_MS), safeFileName(d.title, d.format));
    } catch {
      setFailed(d.id);
    } finally {
      setBusy(null);
    }
  };

  const previewPath = preview ? pathOf(preview.id) : null;
  return (
    <section className="worker-extras-block" aria-label={DOC_TEXT.title}>
      <h3>{DOC_TEXT.title}</h3>
      {documents.length === 0 && <p className="empty">{DOC_TEXT.none}</p>}
      <ul className="worker-extras-list">
        {documents.map((d) => (
          <li key={d.id} className="worker-document" data-testid={`document-${d.id}`}>
            <span>{d.title}</span> <span className="caption">{d.format.toUpperCase()}</span>
            {PREVIEW_FORMATS.includes(d.format.toLowerCase()) && (
              <Button variant="ghost" onClick={() => setPreview(d)} disabled={pathOf(d.id) === null}>
                {DOC_TEXT.preview}
              </Button>
            )}
            <Button variant="ghost" busy={busy === d.id} onClick={() => void download(d)}>
              {DOC_TEXT.download}
            </Button>
            {failed === d.id && <Notice kind="refusal">{DOC_TEXT.failed}</Notice>}
          </li>
        ))}
      </ul>
      {preview && previewPath && (
        <div className="worker-preview">
          <Button variant="ghost" onClick={() => setPreview(null)}>
            {DOC_TEXT.close}
          </Button>
          <Suspense fallback={<p>{EXTRAS_TEXT.loading}</p>}>
            <LazyCadPreview
              key={preview.id}
              url={previewPath}
              format={preview.format}
              title={preview.title}
              loadBytes={(signal) => fetchDocument(previewPath, MAX_PREVIEW_BYTES, PREPARE_TIMEOUT_MS, signal)}
              onDownload={() => void download(preview)}
            />
          </Suspense>
        </div>
      )}
    </section>
  );
}
