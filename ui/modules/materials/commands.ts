// The changes this module sends, described for the command journal: stock operations (durable intents
// checked by their own answer) and the plant-scope commands (checked by their receipts and a fresh read).

export type StockMode = 'posting' | 'relocation' | 'transfer' | 'inventory';
type Body = Record<string, unknown>;
type Rec = Record<string, unknown>;

export const STOCK_ENDPOINTS: Record<StockMode, string> = {
  posting: '/api/stock-movements/post/',
  relocation: '/api/address-transfers/',
  transfer: '/api/stock-transfers/',
  inventory: '/api/inventory-counts/',
};

/** The members each mode's body has (posting's last three may be absent). */
export const STOCK_BODY_MEMBERS: Record<StockMode, { required: string[]; optional: string[] }> = {
  posting: {
    required: ['organization', 'warehouse', 'item', 'qty', 'reference', 'idempotency_key', 'kind', 'bin', 'supplier_ref'],
    optional: ['order', 'production_lot', 'source_issue'],
  },
  relocation: { required: ['organization', 'warehouse', 'item', 'qty', 'reference', 'idempotency_key', 'source_bin', 'destination_bin'], optional: [] },
  transfer: { required: ['organization', 'source', 'destination', 'source_bin', 'destination_bin', 'item', 'qty', 'reference', 'idempotency_key'], optional: [] },
  inventory: { required: ['organization', 'warehouse', 'bin', 'item', 'counted_qty', 'reason', 'idempotency_key'], optional: [] },
};

const POSTING_NAMES: Record<string, string> = {
  receipt: 'Поступление',
  writeoff: 'Списание',
  issue: 'Выдача',
  return: 'Возврат',
  finished_receipt: 'Приход готовой продукции',
};

export function stockDisplayName(mode: StockMode, body: Body): string {
  if (mode === 'relocation') return 'Перемещение внутри склада';
  if (mode === 'transfer') return 'Передача между складами';
  if (mode === 'inventory') return 'Инвентаризация';
  return POSTING_NAMES[String(body.kind)] ?? 'Складская операция';
}

/** The lines of the recovery card for one stored operation. */
export function stockIntentLines(mode: StockMode, body: Body): string[] {
  const place = mode === 'transfer' ? body.source : body.warehouse;
  const qty = mode === 'inventory' ? body.counted_qty : body.qty;
  const head = `${stockDisplayName(mode, body)} · Склад №${String(place)} · ${mode === 'transfer' ? `Склад назначения №${String(body.destination)} · ` : ''}Позиция №${String(body.item)} · Количество ${String(qty)}`;
  return [head, `Основание: ${String(mode === 'inventory' ? body.reason : body.reference)}`];
}

const BLANKS = /^[\u0009-\u000d\u001c-\u0020\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+|[\u0009-\u000d\u001c-\u0020\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$/g;

export function sameText(a: unknown, b: unknown): boolean {
  return typeof a === 'string' && typeof b === 'string' && a.replace(BLANKS, '') === b.replace(BLANKS, '');
}

const STOCK_DECIMAL = /^([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?$/;

/** A stock quantity as significant digits and a decimal exponent; null when not an accepted non-negative form. */
function normalQuantity(value: unknown): { digits: string; exponent: number } | null {
  if (typeof value !== 'string' || value.length === 0 || value.length > 128) return null;
  const m = STOCK_DECIMAL.exec(value);
  if (!m || (m[2] === '' && (m[3] ?? '') === '')) return null;
  const exp = Number(m[4] ?? '0');
  if (!Number.isSafeInteger(exp) || Math.abs(exp) > 1000) return null;
  const fraction = m[3] ?? '';
  let digits = (m[2] + fraction).replace(/^0+/, '');
  if (digits === '') return { digits: '0', exponent: 0 };
  if (m[1] === '-') return null;
  let exponent = exp - fraction.length;
  const trailing = /0+$/.exec(digits)?.[0].length ?? 0;
  digits = digits.slice(0, digits.length - trailing);
  exponent += trailing;
  return { digits, exponent };
}

/** Exact decimal equality of two stock quantities ("1.50" equals "1.5"); never through binary floats. */
export function sameQuantity(a: unknown, b: unknown): boolean {
  const x = normalQuantity(a);
  const y = normalQuantity(b);
  return x !== null && y !== null && x.digits === y.digits && x.exponent === y.exponent;
}

const isId = (v: unknown) => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;
const isRec = (v: unknown): v is Rec => v !== null && typeof v === 'object' && !Array.isArray(v);
const link = (body: Body, name: string) => (body[name] === undefined ? null : body[name]);

function movementMatches(m: unknown, expect: { organization: unknown; warehouse: unknown; item: unknown; qty: unknown; reference: unknown; bin: unknown; kind: unknown; key: string; links: Body }): boolean {
  if (!isRec(m) || !isId(m.id)) return false;
  if (m.organization !== expect.organization || m.warehouse !== expect.warehouse || m.item !== expect.item) return false;
  if (m.bin !== expect.bin || m.kind !== expect.kind || m.idempotency_key !== expect.key) return false;
  if (!sameQuantity(m.qty, expect.qty) || !sameText(m.reference, expect.reference)) return false;
  return ['order', 'production_lot', 'source_issue', 'supplier_ref'].every((name) => name in m && m[name] === link(expect.links, name));
}

/** Whether the service's answer confirms exactly the operation stored under `id`. */
export function stockAnswerMatches(mode: StockMode, id: string, body: Body, answer: unknown): boolean {
  if (!isRec(answer)) return false;
  const same = (name: string) => answer[name] === body[name];
  switch (mode) {
    case 'posting':
      return movementMatches(answer, { ...pick(body), bin: body.bin, kind: body.kind, key: id, links: body });
    case 'relocation': {
      const none = {};
      return (
        movementMatches(answer.outbound, { ...pick(body), bin: body.source_bin, kind: 'transfer_out', key: `address-out:${id}`, links: none }) &&
        movementMatches(answer.inbound, { ...pick(body), bin: body.destination_bin, kind: 'transfer_in', key: `address-in:${id}`, links: none })
      );
    }
    case 'transfer':
      return (
        isId(answer.id) && ['organization', 'source', 'destination', 'source_bin', 'destination_bin', 'item'].every(same) &&
        sameQuantity(answer.qty, body.qty) && sameText(answer.reference, body.reference) && answer.idempotency_key === id &&
        isId(answer.outbound) &&
        ((answer.status === 'in_transit' && answer.inbound === null) || (answer.status === 'received' && isId(answer.inbound)))
      );
    case 'inventory':
      return (
        isId(answer.id) && ['organization', 'warehouse', 'bin', 'item'].every(same) && sameQuantity(answer.counted_qty, body.counted_qty) &&
        sameText(answer.reason, body.reason) && answer.idempotency_key === id &&
        (isId(answer.movement) || (answer.movement === null && sameQuantity(answer.book_qty, body.counted_qty)))
      );
  }
}

function pick(body: Body) {
  return { organization: body.organization, warehouse: body.warehouse, item: body.item, qty: body.qty, reference: body.reference };
}

// Plant-scope commands: one pending command per plant, confirmed by the service's receipt.
export type PlantOperation = 'refresh' | 'create' | 'decide' | 'dispose';
export const PLANT_COMMAND_ACTION = 'site_material_command';
export const PLANT_COMMAND_REJECTED = 'site_material_command_validation_rejected';

export interface PlantTarget {
  operation: PlantOperation;
  warehouse: number | null;
  item: number | null;
  hold: number | null;
}

export interface PlantCommand {
  target: PlantTarget;
  /** Where the command is sent (before the organisation and plant query keys). */
  path: string;
  /** Where its receipt is read by key. */
  receiptPath: (key: string) => string;
  /** The object the receipt names as acted on. */
  targetId: (site: number) => number;
  body: (key: string) => Body;
}

const holdReceipt = (key: string) => `/api/stock-holds/commands/${key}/`;

export function refreshCommand(organization: number): PlantCommand {
  return {
    target: { operation: 'refresh', warehouse: null, item: null, hold: null },
    path: '/api/procurement-needs/refresh/',
    receiptPath: (key) => `/api/procurement-needs/commands/${key}/`,
    targetId: (site) => site,
    body: (key) => ({ organization, command_id: key }),
  };
}

export function createHoldCommand(organization: number, f: { warehouse: number; item: number; qty: string; reason: string; source: string }): PlantCommand {
  return {
    target: { operation: 'create', warehouse: f.warehouse, item: f.item, hold: null },
    path: '/api/stock-holds/',
    receiptPath: holdReceipt,
    targetId: () => f.warehouse,
    body: (key) => ({
      organization, warehouse: f.warehouse, item: f.item, qty: f.qty, reason: f.reason, source: f.source, material_lot: null,
      idempotency_key: key, command_id: key,
    }),
  };
}

export function decideHoldCommand(hold: { id: number; warehouse: number; item: number }, decision: 'release' | 'reject', reason: string): PlantCommand {
  return {
    target: { operation: 'decide', warehouse: hold.warehouse, item: hold.item, hold: hold.id },
    path: `/api/stock-holds/${hold.id}/decide/`,
    receiptPath: holdReceipt,
    targetId: () => hold.id,
    body: (key) => ({ decision, reason, idempotency_key: key, command_id: key }),
  };
}

export function disposeHoldCommand(hold: { id: number; warehouse: number; item: number }, f: { qty: string; bin: number | null; reason: string }): PlantCommand {
  return {
    target: { operation: 'dispose', warehouse: hold.warehouse, item: hold.item, hold: hold.id },
    path: `/api/stock-holds/${hold.id}/dispose/`,
    receiptPath: holdReceipt,
    targetId: () => hold.id,
    body: (key) => ({ qty: f.qty, kind: 'writeoff', bin: f.bin, reason: f.reason, idempotency_key: key, command_id: key }),
  };
}

/** Thousandths of an order or site-material quantity (up to 32 characters, up to 3 decimals), else null. */
export function thousandths(value: unknown): bigint | null {
  if (typeof value !== 'string' || value.length > 32) return null;
  const m = /^(\d+)(?:\.(\d{1,3}))?$/.exec(value);
  return m ? BigInt(m[1]!) * 1000n + BigInt((m[2] ?? '').padEnd(3, '0')) : null;
}

export function sameThousandths(a: unknown, b: unknown): boolean {
  const x = thousandths(a);
  return x !== null && x === thousandths(b);
}
