// Step quantities as a ledger of facts in thousandths. The first step takes the order's quantity,
// every later step what the step before it passed on; work in progress and the quantity ready to
// pass on are balances of the ledger, and no fact may take either below zero.

import type { Db } from '../../db/database.ts';
import { HttpError } from '../../http/errors.ts';
import { formatMilliShort } from '../materials/quantity.ts';

export const FACT_KINDS = ['good', 'scrap', 'rework', 'transfer', 'shortfall'] as const;
export type FactKind = (typeof FACT_KINDS)[number];

export interface Balance {
  input: number;
  good: number;
  scrap: number;
  rework: number;
  transferred: number;
  shortfall: number;
  in_work: number;
  available_to_transfer: number;
}

/** Thousandths of the order quantity (kept with up to six decimals; the ledger counts to three). */
export function orderMilli(qty: string): number {
  return Math.round(Number(qty) * 1000);
}

/** Balances of every step of an order, in route order. */
export function balancesOf(db: Db, order: number, orderQty: string): Map<number, Balance> {
  const steps = db.prepare('SELECT id FROM order_steps WHERE order_id = ? ORDER BY position').all(order) as { id: number }[];
  const sums = db.prepare(`SELECT f.step_id, f.kind, SUM(f.qty_milli) AS total FROM order_step_quantity_facts f
      JOIN order_steps s ON s.id = f.step_id WHERE s.order_id = ? GROUP BY f.step_id, f.kind`).all(order) as
    { step_id: number; kind: FactKind; total: number }[];
  const out = new Map<number, Balance>();
  let input = orderMilli(orderQty);
  for (const { id } of steps) {
    const sum = (kind: FactKind) => sums.find((r) => r.step_id === id && r.kind === kind)?.total ?? 0;
    const b = { input, good: sum('good'), scrap: sum('scrap'), rework: sum('rework'), transferred: sum('transfer'), shortfall: sum('shortfall') };
    const balance: Balance = {
      ...b,
      in_work: b.input - b.good - b.rework - b.scrap - b.shortfall,
      available_to_transfer: b.good + b.rework - b.transferred,
    };
    out.set(id, balance);
    input = b.transferred;
  }
  return out;
}

export function balanceJson(b: Balance | undefined): Record<string, string> {
  const z = b ?? { input: 0, good: 0, scrap: 0, rework: 0, transferred: 0, shortfall: 0, in_work: 0, available_to_transfer: 0 };
  return {
    input: formatMilliShort(z.input), good: formatMilliShort(z.good), scrap: formatMilliShort(z.scrap), rework: formatMilliShort(z.rework),
    in_work: formatMilliShort(z.in_work), transferred: formatMilliShort(z.transferred), shortfall: formatMilliShort(z.shortfall),
    available_to_transfer: formatMilliShort(z.available_to_transfer),
  };
}

const conflict = (detail: string, code: string) => new HttpError(409, { detail, code });

/** Whether the fact keeps the step's balances at or above zero; a refusal names what would go short. */
export function checkFact(b: Balance, kind: FactKind, qty: number): void {
  if (kind === 'transfer') {
    if (qty > b.available_to_transfer) {
      throw conflict(`Передать можно не больше, чем доступно к передаче: ${formatMilliShort(b.available_to_transfer)}.`, 'exceeds_available');
    }
  } else if (qty > b.in_work) {
    throw conflict(`Количество больше, чем в работе на шаге: ${formatMilliShort(b.in_work)}.`, 'exceeds_in_work');
  }
}
