// Finite-capacity forward scheduling of a plan: plain data in, a deterministic calculation out.
// Orders are taken in the strategy's order (sub-assemblies first); each order's steps run one after
// another; each step takes the usable machine that finishes it first and is cut into segments
// across non-working time of its workshop's calendar.

import { dayText, localParts, placeWork, type WorkCalendar } from './calendar.ts';
import { formatMicros, minutesToMs, mulMicros, parseMicros } from './decimal.ts';

export type Mode = 'on_time' | 'min_changeovers';

export interface EngineStep {
  id: number;
  status: string;
  name: string;
  workCenterId: number;
  sourceStep: number | null;
  sourceElement: number | null;
  setup: string;
  unit: string;
}

export interface EngineOrder {
  id: number;
  number: string;
  productCode: string;
  productName: string;
  qty: string;
  due: string | null;
  priority: number;
  urgency: number;
  /** Orders of the plan that make a sub-assembly of this one. */
  children: number[];
  steps: EngineStep[];
}

export interface EngineCenter {
  id: number;
  code: string;
  name: string;
  kind: string;
  workshopId: number;
  siteId: number;
}

export interface EngineMachine {
  id: number;
  code: string;
  name: string;
  kind: string;
  workCenterId: number;
  status: string;
  isActive: boolean;
}

export interface EngineInput {
  mode: Mode;
  /** No work starts earlier (the later of the horizon start and now). */
  startMs: number;
  horizonEndMs: number;
  orders: EngineOrder[];
  centers: Map<number, EngineCenter>;
  machines: EngineMachine[];
  calendarOf(center: EngineCenter): WorkCalendar;
  pins: Map<number, { startMs: number; note: string }>;
  overrides: Map<number, number>;
  /** What-if: machines unavailable until these instants. */
  machineFreeAt?: Map<number, number>;
  /** What-if: orders that cannot start before these instants. */
  orderReadyAt?: Map<number, number>;
}

export interface PlannedOperation {
  id: number;
  op_key: string;
  order: number;
  order_number: string;
  product_code: string;
  name: string;
  qty: string;
  segment_index: number;
  segment_count: number;
  waiting_reason: string | null;
  tool_code: null;
  tool_type_code: null;
  is_critical: boolean;
  is_manual: boolean;
  operation_kind: 'production';
  equipment: number | null;
  equipment_code: string | null;
  work_center: number;
  assignee: null;
  assignee_name: null;
  early_start: string;
  early_finish: string;
  machine_min: string;
  changeover_min: string;
  cluster_key: string;
  parent_product_code: string | null;
  required_equipment_kind: string | null;
  source_step: number | null;
  source_element: number | null;
  site_id: number;
  /** Resource label the operation is shown under. */
  resource: string;
}

export interface Warning {
  blocking: boolean;
  message: string;
}

export interface BomNode {
  product_code: string;
  product_name: string;
  parent: string | null;
  ready_at: string | null;
  is_critical: boolean;
}

export interface Calculation {
  operations: PlannedOperation[];
  warnings: Warning[];
  bom_tree: BomNode[];
}

const UNUSABLE = new Set(['pm', 'down', 'repair']);

/** Machines that may run a step of a work centre: same centre and kind, active, not under maintenance. */
export function candidateMachines(machines: EngineMachine[], center: EngineCenter): EngineMachine[] {
  return machines
    .filter((m) => m.workCenterId === center.id && m.kind === center.kind && m.isActive && !UNUSABLE.has(m.status))
    .sort((a, b) => a.id - b.id);
}

function depths(orders: EngineOrder[]): Map<number, number> {
  const byId = new Map(orders.map((o) => [o.id, o]));
  const depth = new Map<number, number>();
  const visit = (o: EngineOrder, d: number, seen: Set<number>) => {
    if (seen.has(o.id)) return;
    if ((depth.get(o.id) ?? -1) < d) depth.set(o.id, d);
    seen.add(o.id);
    for (const c of o.children) {
      const child = byId.get(c);
      if (child) visit(child, d + 1, seen);
    }
    seen.delete(o.id);
  };
  for (const o of orders) visit(o, 0, new Set());
  return depth;
}

/** The order in which orders are placed: deeper sub-assemblies first, then by the strategy. */
export function orderSequence(orders: EngineOrder[], mode: Mode): EngineOrder[] {
  const depth = depths(orders);
  const due = (o: EngineOrder) => o.due ?? '9999-12-31';
  return [...orders].sort(
    (a, b) =>
      depth.get(b.id)! - depth.get(a.id)! ||
      (mode === 'min_changeovers' ? a.productCode.localeCompare(b.productCode) : 0) ||
      due(a).localeCompare(due(b)) ||
      a.urgency - b.urgency ||
      a.priority - b.priority ||
      a.id - b.id,
  );
}

interface Placed {
  step: EngineStep;
  order: EngineOrder;
  segments: [number, number][];
  machine: EngineMachine | null;
  center: EngineCenter;
  machineMin: bigint;
  changeoverMin: bigint;
  /** The operation whose finish bounded this one's start, for the critical path. */
  bound: Placed | null;
  manual: boolean;
  waiting: string | null;
}

const iso = (ms: number) => new Date(ms).toISOString();

export function schedule(input: EngineInput): Calculation {
  const warnings: Warning[] = [];
  const machineFree = new Map<string, { at: number; product: string | null; last: Placed | null }>();
  const orderDone = new Map<number, { at: number; last: Placed | null }>();
  const placed: Placed[] = [];
  const parentOf = new Map<number, EngineOrder>();
  for (const o of input.orders) for (const c of o.children) if (!parentOf.has(c)) parentOf.set(c, o);

  const sequence = orderSequence(input.orders, input.mode);
  for (const order of sequence) {
    const qty = parseMicros(order.qty) ?? 0n;
    let ready = Math.max(input.startMs, input.orderReadyAt?.get(order.id) ?? 0);
    let bound: Placed | null = null;
    for (const c of order.children) {
      const done = orderDone.get(c);
      if (done && done.at > ready) {
        ready = done.at;
        bound = done.last;
      }
    }
    for (const step of order.steps) {
      if (step.status === 'done' || step.status === 'scrap') continue;
      const center = input.centers.get(step.workCenterId);
      if (!center) {
        warnings.push({ blocking: true, message: `Заказ ${order.number}: у операции «${step.name}» нет рабочего центра.` });
        continue;
      }
      const atCenter = input.machines.filter((m) => m.workCenterId === center.id && m.kind === center.kind);
      const usable = candidateMachines(input.machines, center);
      let choices: (EngineMachine | null)[] = atCenter.length === 0 ? [null] : usable;
      const override = input.overrides.get(step.id);
      if (override !== undefined) {
        const chosen = usable.find((m) => m.id === override);
        if (chosen) choices = [chosen];
        else warnings.push({ blocking: true, message: `Заказ ${order.number}: выбранный станок операции «${step.name}» недоступен.` });
      }
      if (choices.length === 0) {
        warnings.push({ blocking: true, message: `Заказ ${order.number}: нет доступного станка для операции «${step.name}» (${center.name}).` });
        choices = [null];
      }
      const pin = input.pins.get(step.id);
      const cal = input.calendarOf(center);
      const run = mulMicros(parseMicros(step.unit) ?? 0n, qty);
      let best: Placed | null = null;
      for (const machine of choices) {
        const key = machine ? `m${machine.id}` : `c${center.id}`;
        const free = machineFree.get(key);
        let earliest = Math.max(ready, machine ? (input.machineFreeAt?.get(machine.id) ?? 0) : 0);
        let by = bound;
        if (free && free.at > earliest) {
          earliest = free.at;
          by = free.last;
        }
        let waiting: string | null = null;
        if (pin) {
          if (pin.startMs < earliest) {
            waiting = 'pin_not_held';
          } else {
            earliest = pin.startMs;
            by = null;
          }
        }
        const changeover = free?.product === order.productCode ? 0n : (parseMicros(step.setup) ?? 0n);
        const segments = placeWork(cal, earliest, minutesToMs(run + changeover));
        if (!segments) continue;
        const candidate: Placed = {
          step, order, segments, machine, center, machineMin: run, changeoverMin: changeover,
          bound: by, manual: !!pin, waiting,
        };
        const end = (p: Placed) => p.segments[p.segments.length - 1][1];
        if (!best || end(candidate) < end(best)) best = candidate;
      }
      if (!best) {
        warnings.push({ blocking: true, message: `Заказ ${order.number}: в календаре нет рабочего времени для операции «${step.name}».` });
        continue;
      }
      if (best.waiting === 'pin_not_held') {
        warnings.push({
          blocking: true,
          message: `Заказ ${order.number}: закрепление операции «${step.name}» на ${iso(pin!.startMs)} не выполнимо; ранний возможный старт ${iso(best.segments[0][0])}.`,
        });
      }
      const finish = best.segments[best.segments.length - 1][1];
      machineFree.set(best.machine ? `m${best.machine.id}` : `c${center.id}`, { at: finish, product: order.productCode, last: best });
      placed.push(best);
      ready = finish;
      bound = best;
    }
    orderDone.set(order.id, { at: ready, last: bound });
    if (order.due && bound) {
      // The due date is a day of the plant that finishes the order, not a UTC day.
      const local = localParts(ready, input.calendarOf(bound.center).timezone);
      const finishDay = dayText(local.y, local.m, local.d);
      if (finishDay > order.due) {
        warnings.push({ blocking: false, message: `Заказ ${order.number} завершится ${finishDay}, позже желаемого срока ${order.due}.` });
      }
    }
    if (bound && ready > input.horizonEndMs) {
      warnings.push({ blocking: false, message: `Заказ ${order.number} выходит за горизонт плана.` });
    }
  }

  // Critical path: back from the latest finish through the operations that bounded each start.
  const critical = new Set<Placed>();
  let last: Placed | null = null;
  for (const p of placed) {
    const end = p.segments[p.segments.length - 1][1];
    if (!last || end > last.segments[last.segments.length - 1][1]) last = p;
  }
  for (let p = last; p && !critical.has(p); p = p.bound) critical.add(p);

  const operations: PlannedOperation[] = [];
  for (const p of placed) {
    const parent = parentOf.get(p.order.id);
    p.segments.forEach(([s, e], i) => {
      operations.push({
        id: p.step.id,
        op_key: `step:${p.step.id}`,
        order: p.order.id,
        order_number: p.order.number,
        product_code: p.order.productCode,
        name: p.step.name,
        qty: p.order.qty,
        segment_index: i,
        segment_count: p.segments.length,
        waiting_reason: p.waiting,
        tool_code: null,
        tool_type_code: null,
        is_critical: critical.has(p),
        is_manual: p.manual,
        operation_kind: 'production',
        equipment: p.machine?.id ?? null,
        equipment_code: p.machine?.code ?? null,
        work_center: p.center.id,
        assignee: null,
        assignee_name: null,
        early_start: iso(s),
        early_finish: iso(e),
        machine_min: formatMicros(p.machineMin),
        changeover_min: formatMicros(p.changeoverMin),
        cluster_key: `${p.order.productCode}@${p.center.code}`,
        parent_product_code: parent?.productCode ?? null,
        required_equipment_kind: p.machine ? p.center.kind : null,
        source_step: p.step.sourceStep,
        source_element: p.step.sourceElement,
        site_id: p.center.siteId,
        resource: p.machine ? `${p.machine.code} · ${p.machine.name}` : `${p.center.code} · ${p.center.name}`,
      });
    });
  }

  const criticalOrders = new Set([...critical].map((p) => p.order.id));
  const bom_tree: BomNode[] = sequence.map((o) => {
    const done = orderDone.get(o.id);
    return {
      product_code: o.productCode,
      product_name: o.productName,
      parent: parentOf.get(o.id)?.productCode ?? null,
      ready_at: done?.last ? iso(done.at) : null,
      is_critical: criticalOrders.has(o.id),
    };
  });
  return { operations, warnings, bom_tree };
}
