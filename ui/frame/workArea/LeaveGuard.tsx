import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { useLocation } from 'react-router';
import { Button } from '../components/Button';
import { Dialog } from '../components/Dialog';
import { setPopHold } from './historyHold';
import { dialogTexts, GUARD_TEXT, isGuardedLinkClick, summarize, workAreaStore, type LeaveKind } from './store';

interface Ask {
  kind: LeaveKind;
  proceed(): void;
}

type AskFn = (kind: LeaveKind, proceed: () => void) => boolean;

const GuardContext = createContext<AskFn>(() => false);

/**
 * Asks whether to leave before a step would drop unsaved input of the work area: returns false and
 * proceeds at once when nothing would be lost, else true while the question is shown.
 */
export function useLeaveGuard(): AskFn {
  return useContext(GuardContext);
}

function historyIndex(state: unknown): number | null {
  const idx = (state as { idx?: unknown } | null)?.idx;
  return typeof idx === 'number' ? idx : null;
}

/** Holds link clicks, history steps and page leave while the work area has something to lose. */
export function LeaveGuard({ children }: { children: ReactNode }) {
  const [ask, setAsk] = useState<Ask | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const bypass = useRef(false);
  const swallowPop = useRef(0);
  const index = useRef<number | null>(historyIndex(window.history.state));
  const page = useRef(window.location.pathname + window.location.search);

  const request = useCallback<AskFn>((kind, proceed) => {
    if (!summarize(workAreaStore.snapshot()).active) {
      proceed();
      return false;
    }
    setNotice(null);
    setAsk({ kind, proceed });
    return true;
  }, []);

  useEffect(() => {
    const onClick = (event: MouseEvent) => {
      if (bypass.current || !(event.target instanceof Element)) return;
      const link = event.target.closest('a[href]');
      if (!(link instanceof HTMLAnchorElement)) return;
      if (!summarize(workAreaStore.snapshot()).active) return;
      const href = link.href;
      if (!isGuardedLinkClick(event, { href, target: link.target, hasDownload: link.hasAttribute('download') }, window.location.href)) return;
      event.preventDefault();
      event.stopPropagation();
      request('link', () => {
        if (!link.isConnected || link.href !== href) {
          setNotice(GUARD_TEXT.linkChanged);
          return;
        }
        bypass.current = true;
        try {
          link.click();
        } finally {
          bypass.current = false;
        }
      });
    };

    // Called before the router sees the step; true holds it back from the router.
    const onPop = (event: PopStateEvent): boolean => {
      const next = historyIndex(event.state);
      if (swallowPop.current > 0) {
        swallowPop.current -= 1;
        return true;
      }
      // A step between fragments of the same page leaves nothing behind.
      const samePage = window.location.pathname + window.location.search === page.current;
      if (bypass.current || samePage || !summarize(workAreaStore.snapshot()).active) {
        if (next !== null) index.current = next;
        return false;
      }
      const from = index.current;
      const delta = next !== null && from !== null ? next - from : -1;
      if (delta === 0) return false;
      swallowPop.current += 1;
      window.history.go(-delta);
      request('history', () => {
        bypass.current = true;
        const release = () => {
          bypass.current = false;
          window.removeEventListener('popstate', release);
        };
        window.addEventListener('popstate', release);
        window.history.go(delta);
      });
      return true;
    };

    const onUnload = (event: BeforeUnloadEvent) => {
      if (!summarize(workAreaStore.snapshot()).active) return;
      event.preventDefault();
      event.returnValue = '';
    };

    document.addEventListener('click', onClick, true);
    setPopHold(onPop);
    window.addEventListener('beforeunload', onUnload);
    return () => {
      document.removeEventListener('click', onClick, true);
      setPopHold(null);
      window.removeEventListener('beforeunload', onUnload);
    };
  }, [request]);

  // Follows the history position of every navigation the guard let through.
  const location = useLocation();
  useEffect(() => {
    if (swallowPop.current > 0) return;
    index.current = historyIndex(window.history.state) ?? index.current;
    page.current = location.pathname + location.search;
  }, [location]);

  return (
    <GuardContext.Provider value={request}>
      {children}
      {ask && <LeaveDialog ask={ask} onDone={() => setAsk(null)} />}
      {notice && (
        <div className="notice notice-warning guard-notice" role="alert">
          {notice}
          <Button variant="ghost" onClick={() => setNotice(null)}>
            Закрыть
          </Button>
        </div>
      )}
    </GuardContext.Provider>
  );
}

function LeaveDialog({ ask, onDone }: { ask: Ask; onDone(): void }) {
  const area = useArea();
  const summary = summarize(area);
  const texts = dialogTexts(ask.kind, summary, area?.step ?? 15);
  return (
    <Dialog
      title={texts.title}
      onClose={onDone}
      footer={
        <>
          <Button variant="ghost" onClick={onDone}>
            {GUARD_TEXT.cancel}
          </Button>
          <Button
            variant="primary"
            aria-disabled={summary.pending}
            onClick={() => {
              if (summarize(workAreaStore.snapshot()).pending) return;
              onDone();
              ask.proceed();
            }}
          >
            {texts.confirm}
          </Button>
        </>
      }
    >
      <p>{texts.question}</p>
      {texts.uncertainty && <p>{texts.uncertainty}</p>}
      {summary.pending && (
        <p className="notice notice-warning" role="status">
          {GUARD_TEXT.pending}
        </p>
      )}
    </Dialog>
  );
}

function useArea() {
  const [area, setArea] = useState(workAreaStore.snapshot());
  useEffect(() => workAreaStore.subscribe(() => setArea(workAreaStore.snapshot())), []);
  return area;
}
