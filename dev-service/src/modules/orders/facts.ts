// The keyed quantity fact of a step, shared by the order card's "quantity/" route and the worker's
// offline actions: one key space, so a fact sent from either side is applied once whatever the route.

import type { Db } from '../../db/database.ts';
import { HttpError, badRequest, forbidden } from '../../http/errors.ts';
import { findReceipt, KEY_REUSED, type KeyedCommand } from '../../http/receipts.ts';
import { inputLotsOfOrder } from '../lots/read.ts';
import { balanceJson, balancesOf, checkFact } from './quantities.ts';
import type { QuantityInput } from './inputs.ts';
import { gatesOf, orderRow, stepById, stepJson, type StepRow } from './read.ts';

export const QUANTITY_RESOURCE = 'order-step-quantity';

export interface InputLot {
  id: number;
  code: string;
}

/** Lots a step may take its input from, as the lot ledger gives them for its order. */
export function inputLotsOf(db: Db, step: { order_id: number }): InputLot[] {
  return inputLotsOfOrder(db, step.order_id);
}

export interface FactRequest {
  user: number;
  organization: number;
  manage: boolean;
  step: StepRow;
  input: QuantityInput;
  /** The body as sent; its digest identifies the command. */
  body: unknown;
  /** The worker's rule: scrap is recorded only with its reason. */
  scrapNeedsReason?: boolean;
}

export function quantityFactCommand(db: Db, now: () => number, req: FactRequest): KeyedCommand {
  const { step, input } = req;
  const order = orderRow(db, req.organization, step.order_id)!;
  // The step is named by the route or the action, not by the body: a key already spent on another
  // step is refused here instead of answering that step's fact.
  const earlier = findReceipt(db, QUANTITY_RESOURCE, input.idempotency_key);
  if (earlier && earlier.target_id !== step.id) throw new HttpError(409, { detail: KEY_REUSED, code: 'command_key_reused' });
  return {
    resource: QUANTITY_RESOURCE,
    action: 'quantity_fact',
    scope: { actor: req.user, organization: req.organization, site: order.site_id },
    key: input.idempotency_key,
    body: req.body,
    target: { step: step.id, kind: input.kind },
    targetId: step.id,
    status: 201,
    answer: 'result',
    apply: () => {
      if (input.kind === 'shortfall' && !req.manage) throw forbidden('Недовыпуск разрешает только руководитель производства.');
      const current = stepById(db, step.id)!;
      if (current.status !== 'in_progress' && current.status !== 'blocked') {
        throw new HttpError(409, { detail: 'Количество записывается только на шаге в работе или заблокированном шаге.', code: 'step_not_running' });
      }
      if (req.scrapNeedsReason && input.kind === 'scrap' && input.reason.trim() === '') {
        throw badRequest('Укажите причину брака.', { field: 'reason' });
      }
      const lots = inputLotsOf(db, step);
      if (input.source_lot !== null && !lots.some((l) => l.id === input.source_lot)) {
        throw badRequest('Партия не относится к этому заказу.', { field: 'source_lot' });
      }
      const needsLot = (db.prepare('SELECT requires_input_lot AS r FROM order_steps WHERE id = ?').get(step.id) as { r: number } | undefined)?.r === 1;
      if (needsLot && input.kind === 'good' && input.source_lot === null) {
        throw badRequest('Для годного этой операции нужна входящая партия.', { field: 'source_lot' });
      }
      checkFact(balancesOf(db, order.id, order.quantity).get(step.id)!, input.kind, input.qty);
      const fact = db.prepare(`INSERT INTO order_step_quantity_facts (step_id, kind, qty_milli, source_lot, reason, idempotency_key, actor_id, created_at)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?)`).run(step.id, input.kind, input.qty, input.source_lot, input.reason.trim(), input.idempotency_key,
        req.user, new Date(now()).toISOString());
      const balance = balancesOf(db, order.id, order.quantity).get(step.id);
      return {
        result: {
          id: Number(fact.lastInsertRowid), step: step.id, kind: input.kind, qty: (req.body as { qty: string }).qty,
          idempotency_key: input.idempotency_key, quantities: balanceJson(balance),
          order_step: stepJson(stepById(db, step.id)!, order.quantity, balance, gatesOf(db, [step.source_step_id]).get(step.source_step_id ?? 0)),
        },
      };
    },
  };
}
