// The service's materials records as this module reads them. Quantities are exact decimal texts.

export interface Warehouse {
  id: number;
  organization: number;
  site: number;
  name: string;
  code: string;
}

export interface Bin {
  id: number;
  warehouse: number;
  parent: number | null;
  code: string;
  name: string;
  is_active: boolean;
  is_leaf: boolean;
}

export interface StockItem {
  id: number;
  organization: number;
  site: number | null;
  code: string;
  name: string;
  unit: string;
  is_active: boolean;
}

export interface Supplier {
  id: number;
  name: string;
  is_active: boolean;
}

export interface Order {
  id: number;
  number: string;
  site: number;
  item: number;
  item_name: string;
  status: string;
}

export const MOVEMENT_KINDS = {
  receipt: 'Приход',
  finished_receipt: 'Приход готовой продукции',
  issue: 'Выдача',
  return: 'Возврат',
  writeoff: 'Списание',
  transfer_out: 'Передача со склада',
  transfer_in: 'Приём перемещения',
  inventory_gain: 'Излишек инвентаризации',
  inventory_loss: 'Недостача инвентаризации',
} as const;
export type MovementKind = keyof typeof MOVEMENT_KINDS;
/** The kinds the posting form offers. */
export const POSTING_KINDS = ['receipt', 'finished_receipt', 'issue', 'return', 'writeoff'] as const;
export type PostingKind = (typeof POSTING_KINDS)[number];

export interface Movement {
  id: number;
  organization: number;
  warehouse: number;
  warehouse_name: string;
  item: number;
  item_name: string;
  bin: number | null;
  kind: MovementKind;
  qty: string;
  reference: string;
  idempotency_key: string;
  order: number | null;
  production_lot: number | null;
  source_issue: number | null;
  /** The supplier's number as text. */
  supplier_ref: string | null;
  created_at: string;
}

export interface Workspace {
  organization: number;
  site?: number;
  can_read_warehouse: boolean;
  can_manage_warehouse: boolean;
  can_post: boolean;
  can_transfer: boolean;
}

export interface Coverage {
  kind: string;
  purchase: number | null;
  number: string | null;
  qty: string;
  expected_date: string | null;
}

export interface Need {
  id: number;
  status: string;
  status_label: string;
  calculation_version: number;
  reason: string;
  order_number: string;
  material: number;
  material_code: string;
  material_name: string;
  need_by: string | null;
  gross_qty: string;
  covered_stock_qty: string;
  covered_supply_qty: string;
  shortage_qty: string;
  unit: string;
  coverage: Coverage[];
}

export interface Hold {
  id: number;
  organization: number;
  warehouse: number;
  warehouse_name: string;
  item: number;
  item_name: string;
  qty: string;
  disposed_qty: string;
  status: string;
  status_label: string;
  reason: string;
  source: string;
  decision_reason: string;
  decision_key: string | null;
  can_decide_hold: boolean;
  can_dispose_hold: boolean;
}

export interface AvailabilityRow {
  product: string;
  unit: string;
  item_ids: number[];
  item_codes: string[];
  physical_qty: string;
  quarantine_qty: string;
  blocked_qty: string;
  rejected_qty: string;
  reserved_qty: string;
  available_qty: string;
  usable_physical_qty: string;
  demand_qty: string;
  demand_by_date: string | null;
  demand_details: { order_number: string; need_by: string | null; is_fallback: boolean; qty: string }[];
  shortage_now_qty: string;
  ordered_unconfirmed_qty: string;
  overdue_open_qty: string;
  late_open_qty: string;
  undated_open_qty: string;
  purchase_documents: { number: string; expected_date: string | null; remaining_qty: string; received_qty: string; conflict_qty: string }[];
  internal_in_transit_qty: string;
  coverage_label: string;
  onec_comparison: { delta_mes_minus_1c: string | null; complete?: boolean } | null;
  freshness: { mes_updated_at: string | null; onec_snapshot_at: string | null };
}

export interface Availability {
  generated_at: string;
  rows: AvailabilityRow[];
  organization?: number;
  site?: number;
  semantics?: string;
}

/** Everything one view of the page shows; a quality-only plant view carries just the holds. */
export interface MaterialsData {
  qualityOnly: boolean;
  workspace: Workspace | null;
  availability: Availability | null;
  movements: Movement[];
  warehouses: Warehouse[];
  items: StockItem[];
  needs: Need[];
  holds: Hold[];
  bins: Bin[];
  suppliers: Supplier[];
  orders: Order[];
}
