// Answer checks and texts of the order board and the order card, free of React.

import { ApiError } from '../../frame/api/client';
import { BOARD_TEXT, CARD_TEXT, COLUMNS, type ColumnKey } from './labels';

export interface BoardOrder {
  id: number;
  number: string;
  product_name: string;
  qty: string;
  priority: number;
  site: number;
}
export type Kanban = Record<ColumnKey, BoardOrder[]>;

type Rec = Record<string, unknown>;
const isRec = (v: unknown): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);
export const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;

function isBoardOrder(v: unknown): v is BoardOrder {
  return isRec(v) && isId(v.id) && typeof v.number === 'string' && typeof v.product_name === 'string' && typeof v.qty === 'string';
}

/** The kanban answer: all four lists of orders; for a plant, every order of that plant. */
export function checkKanban(answer: unknown, site: number | null): Kanban {
  if (!isRec(answer)) throw new Error(BOARD_TEXT.kanbanRefused);
  const board = {} as Kanban;
  for (const [key] of COLUMNS) {
    const list = answer[key];
    if (!Array.isArray(list) || !list.every(isBoardOrder)) throw new Error(BOARD_TEXT.kanbanRefused);
    if (site !== null && list.some((o) => o.site !== site)) throw new Error(BOARD_TEXT.kanbanOtherPlant);
    board[key] = list;
  }
  return board;
}

/** The error line of the board: what failed and whether the orders on screen are an earlier read. */
export function boardError(message: string, shown: boolean): string {
  return message + (shown ? BOARD_TEXT.staleSuffix : BOARD_TEXT.unreadSuffix);
}

/** A refusal of the account's rights drops the orders on screen. */
export const clearsShown = (error: unknown): boolean => error instanceof ApiError && (error.status === 401 || error.status === 403);

export const orderLink = (id: number, site: number | null): string =>
  site === null ? `/orders/${id}` : `/site-orders?site=${site}&order=${id}`;

export interface MembershipRights {
  [member: string]: unknown;
  roles?: unknown;
  permissions?: unknown;
}

const list = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

/** Managers assign people and authorise lots. */
export function isOrderManager(m: MembershipRights | undefined): boolean {
  if (!m) return false;
  return list(m.permissions).includes('execution.manage') || list(m.roles).some((r) => ['admin', 'director', 'pdo', 'master'].includes(r));
}

/** Quality inspectors see the gates of running steps: by permission or role, or as inspectors of the order's plant. */
export function isQualityInspector(m: MembershipRights | undefined, site: number, plantInspectors: number[] = []): boolean {
  if (!m) return false;
  return list(m.permissions).includes('quality.inspect') || list(m.roles).some((r) => r === 'admin' || r === 'quality')
    || plantInspectors.includes(site);
}

/** Where a missing shift is fixed: the employee's card, returning to this order afterwards. */
export function shiftLink(organization: number, employee: number, order: number): string {
  return `/settings/people?guide=7&returnOrg=${organization}&employee=${employee}&returnTo=${encodeURIComponent(`/orders/${order}?guide=13`)}`;
}

export const missingShift = (message: string): boolean => CARD_TEXT.noShiftPattern.test(message);
