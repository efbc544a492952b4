import type { Db } from '../../db/database.ts';

const hoursAgo = (h: number) => new Date(Date.now() - h * 3_600_000).toISOString();
const minutesAgo = (m: number) => new Date(Date.now() - m * 60_000).toISOString();

/** Demo work in progress, buffers, signals in every state and messages for every demo user. */
export function seedWip(db: Db): void {
  const center = (code: string) => (db.prepare('SELECT id, name FROM work_centers WHERE code = ?').get(code) as { id: number; name: string } | undefined);
  const lot = db.prepare(
    `INSERT INTO wip_lots (organization_id, work_center_id, order_number, location_name, label_code, qty_milli, state, record_kind, started_at)
     VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?)`,
  );
  const lots: [string, string, string, number, string, 'operational' | 'summary', string | null][] = [
    ['T01', 'ЗП-2026-0141', 'L-0141-01', 12_000, 'queue', 'operational', hoursAgo(30.5)],
    ['T01', 'ЗП-2026-0141', 'L-0141-02', 6_000, 'processing', 'operational', hoursAgo(4)],
    // The order's total at the same centre: the lots above already count it.
    ['T01', 'ЗП-2026-0141', 'S-0141', 18_000, 'queue', 'summary', hoursAgo(30.5)],
    ['F01', 'ЗП-2026-0143', 'L-0143-01', 6_000, 'queue', 'operational', hoursAgo(52)],
    ['F01', 'ЗП-2026-0142', 'L-0142-01', 10_000, 'good', 'operational', hoursAgo(9.25)],
    ['P01', 'ЗП-2026-0141', 'L-0141-03', 2_500, 'quarantine', 'operational', null],
    ['S01', 'ЗП-2026-0138', 'L-0138-04', 1_000, 'scrap', 'operational', hoursAgo(75)],
    ['S01', 'ЗП-2026-0142', 'S-0142', 4_000, 'queue', 'summary', hoursAgo(2)],
  ];
  for (const [code, order, label, milli, state, kind, started] of lots) {
    const c = center(code);
    if (!c) continue;
    lot.run(c.id, order, c.name, label, milli, state, kind, started);
  }
  // F01 is over its cap, P01 has no confirmed cap.
  const caps: [string, number | null][] = [['T01', 40_000], ['F01', 12_000], ['P01', null], ['S01', 20_000]];
  for (const [code, cap] of caps) {
    const c = center(code);
    if (c) db.prepare('INSERT INTO wip_buffers (work_center_id, cap_milli) VALUES (?, ?)').run(c.id, cap);
  }

  const signal = db.prepare(
    'INSERT INTO andon_signals (organization_id, work_center_id, title, status, escalate_after_min, created_at, acked_at, resolved_at) VALUES (1, ?, ?, ?, ?, ?, ?, ?)',
  );
  const signals: [string, string, 'open' | 'ack' | 'resolved', number, number][] = [
    ['T01', 'Нет заготовок для ЗП-2026-0141', 'open', 30, 95],
    ['F01', 'Вибрация шпинделя фрезерного центра', 'open', 60, 12],
    ['Z01', 'Требуется наладчик на зубофрезерный станок', 'ack', 45, 40],
    ['S01', 'Брак по шероховатости, партия L-0138-04', 'resolved', 30, 300],
  ];
  for (const [code, title, status, after, age] of signals) {
    signal.run(center(code)?.id ?? null, title, status, after, minutesAgo(age),
      status === 'open' ? null : minutesAgo(age - 5), status === 'resolved' ? minutesAgo(age - 20) : null);
  }

  const members = db.prepare('SELECT user_id, organization_id FROM memberships ORDER BY user_id, organization_id').all() as {
    user_id: number;
    organization_id: number;
  }[];
  const message = db.prepare('INSERT INTO inbox_messages (organization_id, recipient_id, title, body, created_at, read_at) VALUES (?, ?, ?, ?, ?, ?)');
  for (const m of members) {
    message.run(m.organization_id, m.user_id, 'Смена на следующей неделе', 'График смен на следующую неделю опубликован.', hoursAgo(20), hoursAgo(19));
    message.run(m.organization_id, m.user_id, 'Новый сигнал Andon', 'На участке токарной обработки открыт сигнал: нет заготовок.', hoursAgo(1.5), null);
    message.run(m.organization_id, m.user_id, 'Плановое ТО', 'Приближается срок планового обслуживания оборудования.', hoursAgo(0.5), null);
  }
}
