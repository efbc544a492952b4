import type { Db } from '../../db/database.ts';

/** Demo rows of the main organisation. */
export function seedDemo(db: Db): void {
  const workplace_tasks = db.prepare('INSERT INTO workplace_tasks (organization_id, title, assignee, due_date, status) VALUES (?, ?, ?, ?, ?)');
  workplace_tasks.run(1, 'Подготовить оснастку для партии валов ЗП-2026-0141', 'Волков С. П.', '2026-12-16', 'open');
  workplace_tasks.run(1, 'Провести инструктаж новых операторов ЧПУ', 'Волков С. П.', '2026-12-18', 'open');
  workplace_tasks.run(1, 'Обновить стенд визуального управления', 'Орлов В. Г.', '2026-12-20', 'done');
}
