import type { Db } from '../../db/database.ts';

/** Demo rows of the main organisation. */
export function seedDemo(db: Db): void {
  const work_standards = db.prepare('INSERT INTO work_standards (organization_id, title, version, status, published_at) VALUES (?, ?, ?, ?, ?)');
  work_standards.run(1, 'Инструкция по наладке токарного станка Haas ST-20', 3, 'published', '2026-10-02');
  work_standards.run(1, 'Стандарт уборки рабочего места (5S) механообрабатывающего цеха', 2, 'published', '2026-09-15');
  work_standards.run(1, 'Порядок контроля зубчатых колёс после термообработки', 1, 'draft', null);
  work_standards.run(1, 'Инструкция по сборке редуктора РЦ-125', 4, 'published', '2026-11-20');
}
