// Records of the technology-card service as the screen reads them.

export type CardStatus = 'draft' | 'review' | 'published' | 'archived';
export type StepKind = 'operation' | 'move' | 'wait' | 'qc';

export const STATUS_LABEL: Record<CardStatus, string> = {
  draft: 'Черновик',
  review: 'На согласовании',
  published: 'Опубликована',
  archived: 'Архив',
};

export const KIND_LABEL: Record<StepKind, string> = {
  operation: 'Операция',
  move: 'Перемещение',
  wait: 'Ожидание',
  qc: 'Контроль качества',
};

export const TRANSPORT_LABEL: Record<string, string> = {
  walk: 'Пешком',
  cart: 'Тележка',
  elevator: 'Лифт',
  stairs: 'Лестница',
  crane: 'Кран',
  crane_hoist: 'Кран / таль',
  other: 'Другой способ',
  forklift: 'Погрузчик / тяжёлая техника',
};

export const ELEMENT_KIND_LABEL: Record<string, string> = { manual: 'Ручной', machine: 'Машинный', move: 'Перемещение', wait: 'Ожидание' };

/** Step fields in their fixed order; the editor sends exactly these. */
export const STEP_FIELDS = [
  'time_model', 'sequence', 'kind', 'name', 'work_center', 'equipment', 'required_equipment_kind', 'required_tool', 'required_tool_type',
  'changeover_override_min', 'staffing_mode', 'staff_job_title', 'interop_link', 'movement_from_warehouse', 'movement_from_workshop',
  'movement_from_center', 'movement_to_warehouse', 'movement_to_workshop', 'movement_to_center', 'setup_min', 'run_min',
  'batch_overhead_min', 'move_rule', 'wip_cap', 'allow_transfer_split', 'transfer_batch_min', 'transfer_batch_multiple',
  'allow_transfer_remainder', 'wait_full_batch', 'process_hold_min', 'notify_next_assignee', 'work_standard', 'notes',
] as const;
export type StepField = (typeof STEP_FIELDS)[number];

export const ELEMENT_FIELDS = [
  'sequence', 'name', 'kind', 'duration_min', 'duration_basis', 'reference_qty', 'simultaneous_machine_service', 'movable',
  'required_equipment_kind', 'continuous', 'safety_critical', 'quality_critical', 'assigned_work_center', 'required_competency',
  'allowed_work_centers',
] as const;
export const COMPETENCY_FIELDS = ['competency', 'minimum_level', 'supervision_allowed'] as const;
export const GATE_FIELDS = ['name', 'method', 'checker', 'reviewer_membership', 'checklist', 'require_photo', 'require_signature', 'is_pokayoke', 'sequence'] as const;
export const MATERIAL_FIELDS = ['organization', 'material', 'qty', 'per_output_qty', 'unit', 'grade', 'dimensions', 'blank_spec'] as const;

export type StepValues = Record<StepField, unknown>;

export interface Place {
  type: 'warehouse' | 'workshop' | 'center';
  id: number;
  code: string | null;
  name: string | null;
}

export interface Step extends Record<string, unknown> {
  id: number;
  tech_card: number;
  kind: StepKind;
  name: string;
  sequence: number;
  setup_min: string;
  run_min: string;
  batch_overhead_min: string;
  work_center: number | null;
  equipment: number | null;
  mutation_revision: number;
  can_manage_elements: boolean;
  can_manage_time_components: boolean;
  time_components_version: string;
  work_elements: Record<string, unknown>[];
  competency_requirements: Record<string, unknown>[];
  quality_gates: Record<string, unknown>[];
  movement: { from: Place | null; to: Place | null } | null;
}

export interface VersionSource {
  can_create: boolean;
  source_card: number;
  source_revision: number;
  source_fingerprint: string;
  modes: string[];
}

export interface Card {
  id: number;
  organization: number;
  site: number | null;
  product: number;
  product_name: string;
  code: string;
  name: string;
  version: number;
  status: CardStatus;
  is_active: boolean;
  revision: number;
  notes: string;
  steps?: Step[];
  estimate_1: string;
  estimate_100: string;
  published_at: string | null;
  is_legacy_import: boolean;
  can_manage_steps: boolean;
  can_balance_elements: boolean;
  can_create_version: boolean;
  version_source?: VersionSource;
}

export interface Product {
  id: number;
  organization: number;
  code: string;
  name: string;
  unit: string;
  supply_type: 'make' | 'buy';
}

export interface MaterialNorm extends Record<string, unknown> {
  id: number;
  organization: number;
}
