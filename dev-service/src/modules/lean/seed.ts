import type { Db } from '../../db/database.ts';

/** Demo rows of the main organisation. */
export function seedDemo(db: Db): void {
  const oee_samples = db.prepare('INSERT INTO oee_samples (organization_id, site_id, work_center, day, availability, performance, quality) VALUES (?, ?, ?, ?, ?, ?, ?)');
  oee_samples.run(1, 1, 'T01 Haas ST-20', '2026-12-11', '0.86', '0.91', '0.99');
  oee_samples.run(1, 1, 'F01 DMU 50', '2026-12-11', '0.78', '0.88', '0.98');
  oee_samples.run(1, 1, 'Z01 5К310', '2026-12-11', '0.64', '0.83', '0.97');
  oee_samples.run(1, 2, 'LG1 Amada HG', '2026-12-11', '0.81', '0.9', '0.995');
  const five_s_audits = db.prepare('INSERT INTO five_s_audits (organization_id, site_id, area, day, score) VALUES (?, ?, ?, ?, ?)');
  five_s_audits.run(1, 1, 'Механообрабатывающий цех', '2026-12-05', '4.2');
  five_s_audits.run(1, 1, 'Сборочный цех', '2026-12-05', '3.8');
  five_s_audits.run(1, 2, 'Цех металлоконструкций', '2026-12-06', '3.5');
}
