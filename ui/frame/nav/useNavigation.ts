import { useEffect, useState } from 'react';
import { api, sessionGeneration, withOrg } from '../api/client';
import { DATA_CHANGED, on, type MutationDetail } from '../events';
import { useAuth } from '../session/SessionProvider';
import { parseHeaderSummary, parseNavigationModel, type HeaderSummary, type NavigationModel } from './navigationModel';

const pathOf = (detail: MutationDetail | undefined) => (detail?.path ?? '').split('?')[0]!;

/** Whether a change announced by the API client concerns the given organisation. */
function sameOrganization(detail: MutationDetail | undefined, orgId: number | null): boolean {
  return !!detail && (detail.organizationId === null || detail.organizationId === orgId);
}

/**
 * The organisation's menu choices for the current user, organisation and session generation;
 * re-read when they change. A failed or refused read counts as no model.
 */
export function useNavigationModel(): NavigationModel | null {
  const { me, orgId } = useAuth();
  const userId = me?.id ?? null;
  const [state, setState] = useState<{ key: string; model: NavigationModel | null }>({ key: '', model: null });
  const [round, setRound] = useState(0);
  const key = `${userId}:${orgId}:${sessionGeneration()}`;

  useEffect(() => {
    if (userId === null || orgId === null) return;
    const generation = sessionGeneration();
    let live = true;
    api(withOrg('/api/feature-flags/navigation/', orgId))
      .then((answer) => parseNavigationModel(answer, orgId))
      .catch(() => null)
      .then((model) => {
        if (live && generation === sessionGeneration()) setState({ key: `${userId}:${orgId}:${generation}`, model });
      });
    return () => {
      live = false;
    };
  }, [userId, orgId, round]);

  useEffect(
    () =>
      on<MutationDetail>(DATA_CHANGED, (detail) => {
        if (pathOf(detail) === '/api/feature-flags/navigation/' && sameOrganization(detail, orgId)) setRound((n) => n + 1);
      }),
    [orgId],
  );

  return state.key === key ? state.model : null;
}

/** Reloads the profile when the sites of the current organisation change. */
export function useProfileFollowsSites(): void {
  const { orgId, reloadMe } = useAuth();
  useEffect(
    () =>
      on<MutationDetail>(DATA_CHANGED, (detail) => {
        if (/^\/api\/sites\/(\d+\/)?$/.test(pathOf(detail)) && sameOrganization(detail, orgId)) {
          reloadMe().catch(() => undefined);
        }
      }),
    [orgId, reloadMe],
  );
}

export type SummaryState = { status: 'loading' | 'unavailable' } | { status: 'ready'; summary: HeaderSummary; stale: boolean };

const SUMMARY_INTERVAL_MS = 15000;

function pageLive(): boolean {
  return document.visibilityState === 'visible' && document.hasFocus() && navigator.onLine !== false;
}

/** The header counters: read every 15 s and on visibility, focus and network changes while the page is live. */
export function useHeaderSummary(): SummaryState {
  const { me, orgId } = useAuth();
  const userId = me?.id ?? null;
  const [state, setState] = useState<SummaryState>({ status: 'loading' });

  useEffect(() => {
    if (userId === null || orgId === null) return;
    setState({ status: 'loading' });
    let controller: AbortController | null = null;
    let disposed = false;
    const generation = sessionGeneration();

    const stop = () => {
      if (!controller) return;
      controller.abort();
      controller = null;
      setState((s) => (s.status === 'ready' ? { ...s, stale: true } : s));
    };
    const read = () => {
      if (disposed) return;
      if (!pageLive()) {
        stop();
        return;
      }
      if (controller) return;
      const mine = new AbortController();
      controller = mine;
      api(withOrg('/api/me/header-summary/', orgId), { signal: mine.signal })
        .then((answer) => {
          if (disposed || mine.signal.aborted || generation !== sessionGeneration()) return;
          setState({ status: 'ready', summary: parseHeaderSummary(answer, orgId), stale: false });
        })
        .catch(() => {
          if (disposed || mine.signal.aborted || generation !== sessionGeneration()) return;
          setState({ status: 'unavailable' });
        })
        .finally(() => {
          if (controller === mine) controller = null;
        });
    };

    read();
    const timer = window.setInterval(read, SUMMARY_INTERVAL_MS);
    const events: [EventTarget, string][] = [
      [document, 'visibilitychange'], [window, 'focus'], [window, 'blur'], [window, 'online'], [window, 'offline'],
    ];
    events.forEach(([target, name]) => target.addEventListener(name, read));
    // Marking a message read changes the inbox counter at once.
    const stopInbox = on<MutationDetail>(DATA_CHANGED, (detail) => {
      if (pathOf(detail).startsWith('/api/me/inbox/') && sameOrganization(detail, orgId)) read();
    });
    return () => {
      disposed = true;
      window.clearInterval(timer);
      stopInbox();
      events.forEach(([target, name]) => target.removeEventListener(name, read));
      controller?.abort();
    };
  }, [userId, orgId]);

  return state;
}
