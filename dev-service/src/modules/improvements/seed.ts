import type { Db } from '../../db/database.ts';

/** Demo rows of the main organisation. */
export function seedDemo(db: Db): void {
  const kaizen_ideas = db.prepare('INSERT INTO kaizen_ideas (organization_id, title, author, status, created_on) VALUES (?, ?, ?, ?, ?)');
  kaizen_ideas.run(1, 'Держатель инструмента у станка T01 сократит поиск резцов', 'Захаров Д. И.', 'accepted', '2026-11-28');
  kaizen_ideas.run(1, 'Перенести стеллаж заготовок ближе к ленточнопильному участку', 'Гусев А. А.', 'new', '2026-12-03');
  kaizen_ideas.run(1, 'Шаблон для быстрой проверки шпоночного паза', 'Никитин П. О.', 'in_work', '2026-12-08');
}
