import type { Db } from '../../db/database.ts';

const daysAgo = (d: number) => new Date(Date.now() - d * 86_400_000).toISOString();

/** Demo machines with people, counter history, both kinds of regimen and open tasks for the shop master. */
export function seedEquipment(db: Db): void {
  const ins = (sql: string, ...args: unknown[]) => Number(db.prepare(sql).run(...args).lastInsertRowid);
  const user = (name: string) => (db.prepare('SELECT id FROM users WHERE username = ?').get(name) as { id: number } | undefined)?.id;
  const centers = db
    .prepare(`SELECT c.id, c.code, c.name, s.organization_id AS org FROM work_centers c JOIN workshops w ON w.id = c.workshop_id
              JOIN sites s ON s.id = w.site_id ORDER BY c.id`)
    .all() as { id: number; code: string; name: string; org: number }[];
  const machine: Record<string, number> = {};
  centers.forEach((c, i) => {
    machine[c.code] = ins('INSERT INTO equipment (organization_id, work_center_id, name, inventory_number) VALUES (?, ?, ?, ?)',
      c.org, c.id, c.name, `ИНВ-${String(1001 + i)}`);
  });

  const master = user('master');
  const worker = user('worker');
  const admin = user('admin');
  // The shop master manages maintenance of plant 1, the administrator of both plants; the turner, a mechanic
  // of the shop's machines, only sees it (and records their counters).
  const grant = (u: number | undefined, sites: number[], permission: string) => {
    const m = db.prepare('SELECT id FROM memberships WHERE user_id = ? AND organization_id = 1').get(u) as { id: number } | undefined;
    if (m) for (const s of sites) ins("INSERT INTO membership_sites (membership_id, list, permission, site_id) VALUES (?, 'purpose:maintenance', ?, ?)", m.id, permission, s);
  };
  grant(master, [1], 'maintenance.manage');
  grant(admin, [1, 2], 'maintenance.manage');
  grant(worker, [1], '');
  for (const code of ['T01', 'T02', 'F01', 'Z01']) {
    if (master && machine[code]) ins("INSERT INTO equipment_people (equipment_id, user_id, role) VALUES (?, ?, 'maintainer')", machine[code], master);
    if (worker && machine[code]) ins("INSERT INTO equipment_people (equipment_id, user_id, role) VALUES (?, ?, 'mechanic')", machine[code], worker);
  }

  const counter = (code: string, type: string, unit: string, initial: number) =>
    ins("INSERT INTO equipment_counters (equipment_id, counter_type, unit, initial_reading_c, created_at) VALUES (?, ?, ?, ?, ?)",
      machine[code], type, unit, initial, daysAgo(120));
  const reading = (c: number, value: number, days: number, kind = 'routine', reason = '') =>
    ins(`INSERT INTO equipment_counter_readings (counter_id, value_c, kind, source, reason, measured_at, recorded_by, command_key, created_at)
         VALUES (?, ?, ?, 'manual', ?, ?, ?, lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || substr(lower(hex(randomblob(2))), 2) || '-a' || substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6))), ?)`,
      c, value, kind, reason, daysAgo(days), master ?? admin, daysAgo(days));
  const t01 = counter('T01', 'motor_hours', 'ч', 1_200_000);
  reading(t01, 1_200_000, 120);
  reading(t01, 1_245_050, 60);
  const t01Base = reading(t01, 1_288_000, 30);
  reading(t01, 1_301_525, 3);
  const f01 = counter('F01', 'motor_hours', 'ч', 830_000);
  reading(f01, 830_000, 120);
  const f01Base = reading(f01, 845_000, 90);
  reading(f01, 871_200, 40, 'correction', 'Ошибка переноса с дисплея');
  reading(f01, 876_050, 5);
  const f01Cycles = counter('F01', 'cycles', 'цикл', 0);
  reading(f01Cycles, 1_540_000, 5);
  reading(f01Cycles, 0, 2, 'reset', 'Замена контроллера счётчика');

  const regimen = (code: string, name: string, days: number | null, interval: number | null, base: number | null, baselineDaysAgo: number) =>
    ins(`INSERT INTO maintenance_regimens (equipment_id, name, calendar_days, counter_type, counter_interval_c, counter_threshold_c,
           baseline_reading_id, baseline_on, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      machine[code], name, days, interval === null ? null : 'motor_hours', interval, interval === null ? null : 1_000, base,
      daysAgo(baselineDaysAgo).slice(0, 10), daysAgo(150));
  const monthly = regimen('T01', 'Ежемесячное ТО', 30, null, null, 40);
  regimen('T01', 'ТО-500 моточасов', null, 50_000, t01Base, 30);
  const f250 = regimen('F01', 'ТО-250 моточасов', null, 25_000, f01Base, 90);
  regimen('Z01', 'Квартальное ТО', 90, null, null, 20);
  const need = (code: string, reg: number, days: number) =>
    ins("INSERT INTO maintenance_needs (equipment_id, regimen_id, status, detected_at) VALUES (?, ?, 'open', ?)", machine[code], reg, daysAgo(days));
  need('T01', monthly, 10);
  need('F01', f250, 5);
  const quarterly = db.prepare("SELECT id FROM maintenance_regimens WHERE name = 'Квартальное ТО'").get() as { id: number };
  const done = ins(`INSERT INTO maintenance_events (equipment_id, regimen_id, done_on, result, counter_reading_id, notes, recorded_by, created_at)
                    VALUES (?, ?, ?, 'ok', NULL, 'Замена масла, проверка зазоров', ?, ?)`, machine.Z01, quarterly.id, daysAgo(20).slice(0, 10), master ?? admin, daysAgo(20));
  ins("INSERT INTO maintenance_needs (equipment_id, regimen_id, status, detected_at, closed_at, closed_by_event_id) VALUES (?, ?, 'done', ?, ?, ?)",
    machine.Z01, quarterly.id, daysAgo(22), daysAgo(20), done);
  ins(`INSERT INTO maintenance_events (equipment_id, regimen_id, done_on, result, counter_reading_id, notes, recorded_by, created_at)
       VALUES (?, NULL, ?, 'issues', NULL, 'Разовое обслуживание: течь СОЖ, требуется замена шланга', ?, ?)`, machine.T02, daysAgo(12).slice(0, 10), master ?? admin, daysAgo(12));

  const toolType = (name: string, code: string) => ins('INSERT INTO tool_types (organization_id, name, code) VALUES (1, ?, ?)', name, code);
  const cutter = toolType('Резцы токарные', 'REZ');
  const mill = toolType('Фрезы концевые', 'FRZ');
  const gauge = toolType('Калибры и шаблоны', 'KAL');
  const tools: [number, string, string, string, string | null][] = [
    [cutter, 'Резец проходной Т15К6 25×16', 'ОСН-0001', 'in_use', 'T01'],
    [cutter, 'Резец расточной ВК8', 'ОСН-0002', 'stored', null],
    [mill, 'Фреза концевая ф12 Z4', 'ОСН-0101', 'in_use', 'F01'],
    [mill, 'Фреза шпоночная ф10', 'ОСН-0102', 'repair', null],
    [gauge, 'Калибр-пробка ф40 H7', 'ОСН-0201', 'stored', null],
  ];
  for (const [type, name, inv, status, code] of tools) {
    ins('INSERT INTO tools (organization_id, site_id, tool_type_id, name, inventory_number, status, equipment_id) VALUES (1, 1, ?, ?, ?, ?, ?)',
      type, name, inv, status, code ? machine[code] : null);
  }
}
