// Preview of one stored file: image, PDF, mesh or exact CAD model, with the original always
// downloadable. Loaded on demand; three.js and its loaders load on first use of a 3D preview.
import { useEffect, useRef, useState } from 'react';
import { Button } from '../frame/components/Button';
import { Notice } from '../frame/components/Notice';
import { sessionGeneration } from '../frame/api/client';
import { builtInServiceOrigin } from '../frame/config';
import { PreviewError, codeOf } from './errors';
import { CadImportError, importExactCad } from './exactCad';
import { previewKind } from './kinds';
import { MAX_PREVIEW_BYTES, PREPARE_TIMEOUT_MS } from './limits';
import { fetchLimited, mediaAddress } from './mediaFetch';
import { cadObject, disposeObject, glbObject, loadThree, objObject, stlObject } from './meshes';
import type { SceneView } from './scene';
import { TEXTS, cadSizeNote } from './texts';
import './preview.css';

export type ByteLoader = (signal: AbortSignal) => Promise<ArrayBuffer>;

export interface CadPreviewProps {
  /** Address of the file (also the plain download link). */
  url: string;
  /** The file's extension (or name); decides the kind of preview. */
  format: string;
  title?: string;
  /** Screens pass an authenticated download; without it the media address is fetched. */
  loadBytes?: ByteLoader;
  /** Replaces the plain download link. */
  onDownload?: () => void;
  /** Told the internal code of every failure (tests and diagnostics). */
  onOutcome?: (code: string) => void;
}

type Phase =
  | { name: 'loading' }
  | { name: 'shown'; note?: string; objectUrl?: string }
  | { name: 'cancelled' }
  | { name: 'failed' }
  | { name: 'imageFailed' };

/** The bytes of the file: the screen's loader, or the media address under its rules. */
function byteSource(url: string, loader: ByteLoader | undefined): ByteLoader {
  return async (signal) => {
    const bytes = loader
      ? await loader(signal)
      : await fetchLimited(mediaAddress(url, { pageHref: location.href, serviceOrigin: builtInServiceOrigin() }), {
          limit: MAX_PREVIEW_BYTES,
          signal,
        });
    if (!(bytes instanceof ArrayBuffer)) throw new PreviewError('DOCUMENT_DOWNLOAD_FAILED');
    if (bytes.byteLength > MAX_PREVIEW_BYTES) throw new PreviewError('DOCUMENT_PREVIEW_LIMIT');
    return bytes;
  };
}

/** Runs one preparation: time-out, cancel, and a session change that silences it. */
function useRun(key: string, run: (signal: AbortSignal, current: () => boolean) => Promise<() => void>, onEnd: (ok: boolean, code: string, aborted: boolean) => void) {
  const cancelRef = useRef<() => void>(() => {});
  useEffect(() => {
    const controller = new AbortController();
    const generation = sessionGeneration();
    const current = () => !controller.signal.aborted && sessionGeneration() === generation;
    const timer = setTimeout(() => controller.abort(), PREPARE_TIMEOUT_MS);
    const watch = setInterval(() => {
      if (sessionGeneration() !== generation) controller.abort();
    }, 250);
    cancelRef.current = () => controller.abort();
    let release: (() => void) | null = null;
    let left = false;
    run(controller.signal, current)
      .then((dispose) => {
        if (left || sessionGeneration() !== generation || controller.signal.aborted) {
          dispose();
          if (!left && sessionGeneration() === generation) onEnd(false, 'CAD_CANCELLED_OR_TIMEOUT', true);
          return;
        }
        release = dispose;
        onEnd(true, 'ok', false);
      })
      .catch((err: unknown) => {
        if (left || sessionGeneration() !== generation) return;
        const aborted = controller.signal.aborted;
        onEnd(false, err instanceof CadImportError ? err.reason : aborted ? 'CAD_CANCELLED_OR_TIMEOUT' : codeOf(err, 'PREVIEW_UNAVAILABLE'), aborted);
      })
      .finally(() => {
        clearTimeout(timer);
        clearInterval(watch);
      });
    return () => {
      left = true;
      clearTimeout(timer);
      clearInterval(watch);
      controller.abort();
      release?.();
    };
    // One run per key (the views are remounted for another file); callbacks are read through refs.
  }, [key]);
  return () => cancelRef.current();
}

function Download({ url, onDownload }: { url: string; onDownload?: () => void }) {
  if (onDownload) return <Button onClick={onDownload}>{TEXTS.download}</Button>;
  return (
    <a className="btn-secondary cad-preview-download" href={url} download>
      {TEXTS.download}
    </a>
  );
}

export function CadPreview(props: CadPreviewProps) {
  const kind = previewKind(props.format);
  const download = <Download url={props.url} onDownload={props.onDownload} />;
  if (kind.kind === 'none') {
    return (
      <section className="cad-preview" aria-label={props.title}>
        <Notice>{TEXTS.noPreview}</Notice>
        <div className="cad-preview-actions">{download}</div>
      </section>
    );
  }
  const key = `${props.url}\n${props.format}`;
  return (
    <section className="cad-preview" aria-label={props.title}>
      <p className="cad-preview-note">{TEXTS.sizeNote}</p>
      {kind.kind === 'image' || kind.kind === 'pdf' ? (
        <DocumentView key={key} {...props} type={kind.kind === 'pdf' ? 'application/pdf' : kind.type} />
      ) : (
        <ModelView key={key} {...props} />
      )}
      <div className="cad-preview-actions">{download}</div>
    </section>
  );
}

function DocumentView(props: CadPreviewProps & { type: string }) {
  const [phase, setPhase] = useState<Phase>({ name: 'loading' });
  const loaderRef = useRef(props.loadBytes);
  const outcomeRef = useRef(props.onOutcome);
  useRun(
    'document',
    async (signal, current) => {
      const bytes = await byteSource(props.url, loaderRef.current)(signal);
      // A sign-out may come before the watch notices it: nothing is shown then.
      if (!current()) throw new PreviewError('CAD_CANCELLED_OR_TIMEOUT');
      if (props.type === 'application/pdf') {
        const head = new Uint8Array(bytes, 0, Math.min(5, bytes.byteLength));
        if (String.fromCharCode(...head) !== '%PDF-') throw new PreviewError('DOCUMENT_NOT_PDF');
      }
      const objectUrl = URL.createObjectURL(new Blob([bytes], { type: props.type }));
      setPhase({ name: 'shown', objectUrl });
      return () => URL.revokeObjectURL(objectUrl);
    },
    (ok, code) => {
      outcomeRef.current?.(code);
      if (!ok) setPhase({ name: 'failed' });
    },
  );
  if (phase.name === 'loading') return <p role="status">{TEXTS.documentLoading}</p>;
  if (phase.name === 'failed' || phase.name === 'cancelled') return <Notice kind="warning">{TEXTS.documentFailed}</Notice>;
  if (phase.name === 'imageFailed') return <Notice kind="warning">{TEXTS.imageFailed}</Notice>;
  if (props.type === 'application/pdf') {
    return <iframe className="cad-preview-frame" title={props.title || TEXTS.pdfTitle} src={phase.objectUrl} />;
  }
  return (
    <img
      className="cad-preview-image"
      alt={props.title || TEXTS.imageAlt}
      src={phase.objectUrl}
      onError={() => setPhase({ name: 'imageFailed' })}
    />
  );
}

function ModelView(props: CadPreviewProps) {
  const [phase, setPhase] = useState<Phase>({ name: 'loading' });
  const stage = useRef<HTMLDivElement>(null);
  const viewRef = useRef<SceneView | null>(null);
  const loaderRef = useRef(props.loadBytes);
  const outcomeRef = useRef(props.onOutcome);
  const kind = previewKind(props.format);
  const cancel = useRun(
    'model',
    async (signal, current) => {
      // The 3D library loads while the file downloads.
      const three = loadThree();
      three.catch(() => {});
      const load = byteSource(props.url, loaderRef.current);
      let model;
      let note: string;
      if (kind.kind === 'cad') {
        const result = await importExactCad({ format: kind.format, loadModel: load, signal });
        model = cadObject(await three, result);
        note = '';
      } else {
        const bytes = await load(signal);
        if (!current()) throw new PreviewError('CAD_CANCELLED_OR_TIMEOUT');
        if (kind.kind !== 'mesh') throw new PreviewError('PREVIEW_UNAVAILABLE');
        const THREE = await three;
        model = kind.format === 'stl' ? await stlObject(THREE, bytes) : kind.format === 'obj' ? await objObject(bytes) : await glbObject(THREE, bytes);
        note = kind.format === 'glb' ? TEXTS.glbUnits : TEXTS.meshUnits;
      }
      if (!current() || !stage.current) {
        disposeObject(model);
        throw new PreviewError('CAD_CANCELLED_OR_TIMEOUT');
      }
      const { showScene } = await import('./scene');
      const view = await showScene(stage.current, model);
      if (!current()) {
        view.dispose();
        throw new PreviewError('CAD_CANCELLED_OR_TIMEOUT');
      }
      if (kind.kind === 'cad') note = cadSizeNote(view.size);
      viewRef.current = view;
      setPhase({ name: 'shown', note });
      return () => {
        view.dispose();
        viewRef.current = null;
      };
    },
    (ok, code, aborted) => {
      outcomeRef.current?.(code);
      if (!ok) setPhase(aborted ? { name: 'cancelled' } : { name: 'failed' });
    },
  );
  return (
    <div className="cad-preview-model">
      {phase.name === 'loading' && (
        <p role="status">
          {TEXTS.preparing}
          <Button onClick={cancel}>{TEXTS.cancel}</Button>
        </p>
      )}
      {phase.name === 'cancelled' && <Notice kind="warning">{TEXTS.cancelled}</Notice>}
      {phase.name === 'failed' && <Notice kind="warning">{TEXTS.modelFailed}</Notice>}
      <div ref={stage} className="cad-preview-stage" hidden={phase.name !== 'shown' && phase.name !== 'loading'} />
      {phase.name === 'shown' && (
        <div className="cad-preview-toolbar">
          <Button onClick={() => viewRef.current?.resetView()}>{TEXTS.overview}</Button>
          {phase.note && <p className="cad-preview-size">{phase.note}</p>}
        </div>
      )}
    </div>
  );
}

export default CadPreview;
