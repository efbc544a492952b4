// The workspace list as the service grants it, checked against the request, and the choice of the
// workspace to open.

import { FRAME_TEXT } from './texts';
import type { AssignmentLink } from './link';

export type ModeKey = 'worker' | 'master' | 'quality' | 'warehouse' | 'director' | 'additional';
export const MODE_KEYS: ModeKey[] = ['worker', 'master', 'quality', 'warehouse', 'director', 'additional'];

export interface Mode {
  key: ModeKey;
  title: string;
  scope?: string;
}

export interface Workspaces {
  modes: Mode[];
  /** For a link to one assignment: the workspaces that may open it. */
  surfaces: ModeKey[] | null;
}

const obj = (v: unknown): Record<string, unknown> | null =>
  v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;

/** Checks the answer; throws the user's text when it does not fit the request. */
export function checkWorkspaces(answer: unknown, organization: number, link: AssignmentLink): Workspaces {
  const a = obj(answer);
  if (!a || a.organization !== organization || !Array.isArray(a.modes)) throw new Error(FRAME_TEXT.invalidList);
  const additionalLink = link.kind === 'task' && link.additional;
  const modes: Mode[] = [];
  for (const raw of a.modes) {
    const m = obj(raw);
    if (!m || !MODE_KEYS.includes(m.key as ModeKey) || typeof m.title !== 'string') throw new Error(FRAME_TEXT.invalidList);
    if (m.key === 'additional' && !additionalLink) throw new Error(FRAME_TEXT.invalidList);
    if (m.scope !== undefined && typeof m.scope !== 'string') throw new Error(FRAME_TEXT.invalidList);
    if (modes.some((x) => x.key === m.key)) throw new Error(FRAME_TEXT.invalidList);
    modes.push({ key: m.key as ModeKey, title: m.title, ...(typeof m.scope === 'string' ? { scope: m.scope } : {}) });
  }
  if (link.kind !== 'task') return { modes, surfaces: null };
  const surfaces = a.handover_surfaces;
  const allowed: ModeKey[] = additionalLink ? ['additional'] : ['worker', 'master', 'quality'];
  const ok =
    a.task === link.task &&
    (additionalLink ? a.kind === 'additional' : a.kind === undefined || a.kind === null) &&
    Array.isArray(surfaces) && surfaces.length > 0 &&
    new Set(surfaces).size === surfaces.length &&
    surfaces.every((s) => allowed.includes(s as ModeKey) && modes.some((m) => m.key === s)) &&
    (!additionalLink || surfaces.length === 1);
  if (!ok) throw new Error(FRAME_TEXT.accessNotConfirmed);
  return { modes, surfaces: surfaces as ModeKey[] };
}

export type Choice = { kind: 'open'; mode: ModeKey } | { kind: 'ask'; options: Mode[] } | { kind: 'none' } | { kind: 'refused'; text: string };

export function chooseWorkspace(ws: Workspaces, link: AssignmentLink, preferred: string | null): Choice {
  if (ws.modes.length === 0) return { kind: 'none' };
  const has = (key: string) => ws.modes.some((m) => m.key === key);
  if (link.kind === 'master' || link.kind === 'issue') {
    if (!has('master')) return { kind: 'refused', text: FRAME_TEXT.noMaster };
    return { kind: 'open', mode: 'master' };
  }
  if (ws.surfaces) {
    if (ws.surfaces.length > 1) return { kind: 'ask', options: ws.modes.filter((m) => ws.surfaces!.includes(m.key)) };
    return { kind: 'open', mode: ws.surfaces[0]! };
  }
  if (preferred && has(preferred) && preferred !== 'additional') return { kind: 'open', mode: preferred as ModeKey };
  return { kind: 'open', mode: ws.modes[0]!.key };
}

export const preferenceKey = (user: number, organization: number) => `qor-mobile-mode:${user}:${organization}`;

export function readPreference(user: number, organization: number, storage: Storage = localStorage): string | null {
  try {
    return storage.getItem(preferenceKey(user, organization));
  } catch {
    return null;
  }
}

/** Stores the switched-to mode where the rules allow; false when the write failed. */
export function writePreference(user: number, organization: number, mode: Mode, storage: Storage = localStorage): boolean {
  if (mode.key === 'additional' || mode.scope === 'assigned_controller_task') return true;
  try {
    storage.setItem(preferenceKey(user, organization), mode.key);
    return storage.getItem(preferenceKey(user, organization)) === mode.key;
  } catch {
    return false;
  }
}
