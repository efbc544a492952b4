// Common reading rules of the work screens: whole lists, the earlier snapshot kept when a refresh
// fails, answers of another organisation, plant, account or session generation dropped, and a
// fresh read when the API client announces a change under the list's path.

import { useCallback, useEffect, useRef, useState } from 'react';
import { api, sessionGeneration, withOrg } from '../api/client';
import { apiList } from '../api/list';
import { DATA_CHANGED, on, type MutationDetail } from '../events';
import { useAuth } from '../session/SessionProvider';

export const SNAPSHOT_NOTICE = 'Ниже ранее прочитанный снимок.';
export const OTHER_SCOPE = 'Данные другого предприятия или завода не показаны.';

export interface ReadState<T> {
  data: T | null;
  loading: boolean;
  /** Text of the last failed read; with data the rows shown are the earlier snapshot. */
  error: string | null;
  reload(): void;
}

interface Scope {
  organization: number;
  site: number | null;
}

/** Whether a list row belongs to the requested organisation (and plant, where rows carry one). */
export function rowInScope(row: unknown, scope: Scope): boolean {
  if (row === null || typeof row !== 'object') return false;
  const r = row as Record<string, unknown>;
  if ('organization' in r && r.organization !== scope.organization) return false;
  if (scope.site !== null && 'site' in r && r.site !== scope.site) return false;
  return true;
}

/** Whether an announced change concerns a list read from `path`. */
export function changeConcerns(detail: MutationDetail | undefined, path: string, organization: number): boolean {
  if (!detail) return false;
  if (detail.organizationId !== null && detail.organizationId !== organization) return false;
  return detail.path.split('?')[0]!.startsWith(path.split('?')[0]!);
}

/**
 * Reads `load` for the current account, organisation and generation; `key` names what is read
 * (a change of key starts afresh). `watch` is the service path whose changes trigger a re-read.
 */
export function useScopedRead<T>(key: string | null, watch: string, load: (organization: number) => Promise<T>): ReadState<T> {
  const { me, orgId } = useAuth();
  const scopeKey = key === null || orgId === null || !me ? null : `${me.id}:${orgId}:${key}`;
  const [state, setState] = useState<{ key: string | null; data: T | null; loading: boolean; error: string | null }>({
    key: null,
    data: null,
    loading: true,
    error: null,
  });
  const [round, setRound] = useState(0);
  const loader = useRef(load);
  loader.current = load;
  const reload = useCallback(() => setRound((n) => n + 1), []);

  useEffect(() => {
    if (scopeKey === null || orgId === null) return;
    const generation = sessionGeneration();
    let live = true;
    setState((s) => (s.key === scopeKey ? { ...s, loading: true } : { key: scopeKey, data: null, loading: true, error: null }));
    loader
      .current(orgId)
      .then((data) => {
        if (live && generation === sessionGeneration()) setState({ key: scopeKey, data, loading: false, error: null });
      })
      .catch((error: unknown) => {
        if (!live || generation !== sessionGeneration()) return;
        const text = error instanceof Error && error.message ? error.message : 'Не удалось получить данные.';
        setState((s) => ({ key: scopeKey, data: s.key === scopeKey ? s.data : null, loading: false, error: text }));
      });
    return () => {
      live = false;
    };
  }, [scopeKey, orgId, round]);

  useEffect(() => {
    if (orgId === null) return;
    return on<MutationDetail>(DATA_CHANGED, (detail) => {
      if (changeConcerns(detail, watch, orgId)) reload();
    });
  }, [watch, orgId, reload]);

  const current = state.key === scopeKey;
  return { data: current ? state.data : null, loading: !current || state.loading, error: current ? state.error : null, reload };
}

/** A whole collection of the organisation (and plant), rows of another scope dropped. */
export function useResourceList<T = Record<string, unknown>>(path: string, site: number | null, enabled = true) {
  const address = site === null ? path : `${path}${path.includes('?') ? '&' : '?'}site=${site}`;
  const [dropped, setDropped] = useState(false);
  const read = useScopedRead<T[]>(enabled ? address : null, path, async (organization) => {
    const rows = await apiList<T>(withOrg(address, organization));
    const kept = rows.filter((row) => rowInScope(row, { organization, site }));
    setDropped(kept.length !== rows.length);
    return kept;
  });
  return { ...read, dropped };
}

/** One object answer of the organisation; an answer for another organisation is refused. */
export function useResourceObject<T>(path: string | null): ReadState<T> {
  return useScopedRead<T>(path, path ?? '', async (organization) => {
    const answer = await api<T>(withOrg(path!, organization));
    if (!rowInScope(answer, { organization, site: null })) throw new Error(OTHER_SCOPE);
    return answer;
  });
}
