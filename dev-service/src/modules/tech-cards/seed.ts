import type { Db } from '../../db/database.ts';

type Step = Record<string, unknown>;

export const STEP_DEFAULTS = {
  time_model: 'plain', kind: 'operation', work_center: null, equipment: null, required_equipment_kind: null, required_tool: null,
  required_tool_type: null, changeover_override_min: null, staffing_mode: 'shop_master', staff_job_title: '', interop_link: null,
  movement_from_warehouse: null, movement_from_workshop: null, movement_from_center: null,
  movement_to_warehouse: null, movement_to_workshop: null, movement_to_center: null,
  setup_min: '0', run_min: '0', batch_overhead_min: '0', move_rule: 'per_batch', wip_cap: null, allow_transfer_split: false,
  transfer_batch_min: '1', transfer_batch_multiple: '1', allow_transfer_remainder: true, wait_full_batch: false,
  process_hold_min: '0', notify_next_assignee: false, work_standard: null, notes: '',
};

const ELEMENT_DEFAULTS = {
  duration_basis: 'per_piece', reference_qty: '1', simultaneous_machine_service: false, movable: false, required_equipment_kind: null,
  continuous: false, safety_critical: false, quality_critical: false, assigned_work_center: null, required_competency: null,
  allowed_work_centers: [] as number[],
};

/**
 * Demo cards: every status, several versions of one code, plain and component-timed operations,
 * moves, work elements for balancing, gates, material norms, plant cards and a master opened to a plant.
 */
export function seedTechCards(db: Db): void {
  const now = new Date().toISOString();
  const ins = (sql: string, ...args: unknown[]) => Number(db.prepare(sql).run(...args).lastInsertRowid);
  const one = (sql: string, ...args: unknown[]) => (db.prepare(sql).get(...args) as { id: number }).id;
  const item = (code: string) => one('SELECT id FROM items WHERE organization_id = 1 AND code = ?', code);
  const wc = (code: string) => one('SELECT id FROM work_centers WHERE code = ?', code);
  const wh = (code: string) => one('SELECT id FROM warehouses WHERE code = ?', code);
  const [p1, p2] = (db.prepare('SELECT id FROM sites WHERE organization_id = 1 ORDER BY id').all() as { id: number }[]).map((r) => r.id);

  // Bought items never get a card.
  db.prepare("UPDATE items SET supply_type = 'buy' WHERE kind IN ('purchased','material')").run();

  // Machine kinds the centres offer.
  for (const code of ['T01', 'T02']) ins('INSERT INTO work_center_equipment_kinds (work_center_id, kind) VALUES (?, ?)', wc(code), 'turning');
  ins('INSERT INTO work_center_equipment_kinds (work_center_id, kind) VALUES (?, ?)', wc('F01'), 'milling');
  ins('INSERT INTO work_center_equipment_kinds (work_center_id, kind) VALUES (?, ?)', wc('T02'), 'milling');
  ins('INSERT INTO work_center_equipment_kinds (work_center_id, kind) VALUES (?, ?)', wc('Z01'), 'gear');

  const card = (site: number | null, product: string, code: string, name: string, version: number, status: string,
    active: boolean, steps: [Step, Step[]?, Step[]?][], notes = '') => {
    const id = ins(`INSERT INTO tech_cards (organization_id, site_id, product_id, code, name, version, status, is_active, revision, notes,
                      published_at, created_at) VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    site, item(product), code, name, version, status, active ? 1 : 0, steps.length + 1, notes,
    status === 'published' || status === 'archived' ? now : null, now);
    steps.forEach(([fields, elements = [], gates = []], i) => {
      const { competency_requirements: comps = [], ...rest } = fields;
      const step = ins('INSERT INTO tech_card_steps (tech_card_id, sequence, fields, competency_requirements, mutation_revision) VALUES (?, ?, ?, ?, 1)',
        id, (i + 1) * 10, JSON.stringify({ ...STEP_DEFAULTS, ...rest }), JSON.stringify(comps));
      elements.forEach((e, j) => ins('INSERT INTO operation_work_elements (step_id, sequence, fields) VALUES (?, ?, ?)',
        step, (j + 1) * 10, JSON.stringify({ ...ELEMENT_DEFAULTS, ...e })));
      gates.forEach((g, j) => ins('INSERT INTO quality_gates (step_id, sequence, fields) VALUES (?, ?, ?)', step, (j + 1) * 10, JSON.stringify({
        method: 'визуально', checker: 'ОТК', reviewer_membership: null, checklist: '', require_photo: false, require_signature: false,
        is_pokayoke: false, ...g })));
    });
    return id;
  };
  const op = (name: string, center: string, setup: string, run: string, extra: Step = {}): Step =>
    ({ name, work_center: wc(center), setup_min: setup, run_min: run, ...extra });

  // Output shaft: three versions of one code (archived, published, draft).
  const shaftOps = (): [Step, Step[]?, Step[]?][] => [
    [op('Заготовительная', 'LP', '10', '4.5')],
    [{ kind: 'move', name: 'Заготовки на токарный участок', movement_from_center: wc('LP'), movement_to_center: wc('T01'), run_min: '3' }],
    [op('Токарная черновая', 'T01', '25', '18', { required_equipment_kind: 'turning' })],
    [op('Токарная чистовая', 'T02', '20', '14.5')],
    [op('Фрезерная (шпоночный паз)', 'F01', '30', '9')],
    [op('Термическая', 'P01', '15', '6')],
    [op('Круглошлифовальная', 'S01', '20', '11.25'), [], [{ name: 'Контроль диаметра шеек', checklist: 'ф40k6, ф45k6' }]],
  ];
  card(null, 'KPM.125.02.002', 'ТК-125-02-002', 'Вал выходной', 1, 'archived', false, shaftOps().slice(0, 4));
  const shaft = card(null, 'KPM.125.02.002', 'ТК-125-02-002', 'Вал выходной', 2, 'published', true, shaftOps(), 'Серийный маршрут');
  card(null, 'KPM.125.02.002', 'ТК-125-02-002', 'Вал выходной', 3, 'draft', false, shaftOps());
  ins(`INSERT INTO tech_card_materials (tech_card_id, material_id, qty, per_output_qty, unit, grade, dimensions, blank_spec)
       VALUES (?, ?, '4.2', '1', 'кг', '45', 'ф60', 'Пруток ф60 L=190')`, shaft, item('KR45-60'));

  // Gear wheel: movable work elements on turning and milling so balancing has proposals.
  const t01 = wc('T01');
  const t02 = wc('T02');
  card(null, 'KPM.125.02.003', 'ТК-125-02-003', 'Колесо зубчатое z=42', 1, 'published', true, [
    [op('Заготовительная', 'LP', '10', '5')],
    [op('Токарная', 'T01', '25', '22', { competency_requirements: [{ competency: 1, minimum_level: 3, supervision_allowed: false }] }), [
      { name: 'Черновое точение', kind: 'machine', duration_min: '12', required_equipment_kind: 'turning' },
      { name: 'Снятие фасок', kind: 'manual', duration_min: '4', movable: true, allowed_work_centers: [t01, t02] },
      { name: 'Зачистка заусенцев', kind: 'manual', duration_min: '6', movable: true, allowed_work_centers: [t01, t02] },
    ]],
    [op('Токарная чистовая', 'T02', '15', '8'), [
      { name: 'Чистовое точение', kind: 'machine', duration_min: '8', required_equipment_kind: 'turning' },
    ]],
    [op('Зубофрезерная', 'Z01', '45', '38')],
    [{ kind: 'qc', name: 'Контроль зубчатого венца', work_center: wc('Z01'), run_min: '2' }, [], [{ name: 'Биение венца', require_photo: true }]],
  ]);
  card(null, 'RC-125', 'ТК-125-00-000', 'Редуктор цилиндрический РЦ-125', 1, 'review', false, [
    [op('Сборка редуктора', 'SR1', '15', '85', { time_model: 'components' }), [
      { name: 'Подготовка стенда', kind: 'manual', duration_min: '15', duration_basis: 'setup' },
      { name: 'Установка валов и подшипников', kind: 'manual', duration_min: '55', duration_basis: 'per_piece' },
      { name: 'Затяжка крепежа гайковёртом', kind: 'machine', duration_min: '60', duration_basis: 'per_cycle', reference_qty: '2' },
    ]],
    [op('Обкатка и испытание', 'IS1', '10', '40')],
  ]);
  card(null, 'KPM.125.01.002', 'ТК-125-01-002', 'Крышка корпуса', 1, 'draft', true, []);

  // A master whose route stays in plant 1, opened to that plant; and the plants' own cards.
  const bearingCap = card(null, 'KPM.125.03.001', 'ТК-125-03-001', 'Крышка подшипника', 1, 'published', true, [
    [op('Токарная', 'T01', '12', '7.5')],
    [{ kind: 'move', name: 'На склад готовой продукции', movement_from_center: wc('T01'), movement_to_warehouse: wh('GP'), run_min: '5' }],
  ]);
  ins('INSERT INTO tech_card_site_visibility (tech_card_id, site_id) VALUES (?, ?)', bearingCap, p1);
  card(p1, 'KPM.125.02.001', 'З1-ТК-125-02-001', 'Вал-шестерня входной (завод 1)', 1, 'published', true, [
    [op('Токарная', 'T01', '20', '16')], [op('Зубофрезерная', 'Z01', '40', '30')],
  ]);
  card(p2, 'RM-01', 'З2-ТК-РАМА', 'Рама сварная (завод 2)', 1, 'draft', true, [[op('Сварка рамы', 'SV1', '30', '55')]]);

  // Movement norms: none for LP → T02, one for LP → T01, two for T01 → warehouse GP.
  const rule = (fromType: string, from: number, toType: string, to: number, min: string, dist: string, transport: string) =>
    ins(`INSERT INTO movement_rules (organization_id, site_id, from_type, from_id, to_type, to_id, duration_min, distance_m, transport)
         VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?)`, p1, fromType, from, toType, to, min, dist, transport);
  rule('center', wc('LP'), 'center', t01, '3', '45', 'cart');
  rule('center', t01, 'warehouse', wh('GP'), '6', '120', 'forklift');
  rule('center', t01, 'warehouse', wh('GP'), '9', '120', 'cart');

  // The plant planner keeps the catalogue of plant 1.
  const planner = db.prepare(`SELECT m.id FROM memberships m JOIN users u ON u.id = m.user_id
                               WHERE u.username = 'site-planner' AND m.organization_id = 1`).get() as { id: number } | undefined;
  if (planner) {
    for (const list of ['catalog', 'purpose:catalog']) {
      db.prepare("INSERT OR IGNORE INTO membership_sites (membership_id, list, permission, site_id) VALUES (?, ?, '', ?)").run(planner.id, list, p1);
    }
  }
}
