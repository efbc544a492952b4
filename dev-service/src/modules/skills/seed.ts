import type { Db } from '../../db/database.ts';

/** Demo rows of the main organisation. */
export function seedDemo(db: Db): void {
  const skills = db.prepare('INSERT INTO skills (organization_id, name, category, holders) VALUES (?, ?, ?, ?)');
  skills.run(1, 'Токарная обработка на станках с ЧПУ', 'Механообработка', 4);
  skills.run(1, 'Зубофрезерование', 'Механообработка', 1);
  skills.run(1, 'Закалка ТВЧ', 'Термообработка', 1);
  skills.run(1, 'Сборка редукторов', 'Сборка', 2);
  skills.run(1, 'Контроль геометрии (ОТК)', 'Качество', 1);
  const training_courses = db.prepare('INSERT INTO training_courses (organization_id, title, hours, version) VALUES (?, ?, ?, ?)');
  training_courses.run(1, 'Охрана труда при работе на металлорежущих станках', 8, 3);
  training_courses.run(1, 'Чтение машиностроительных чертежей', 16, 1);
  training_courses.run(1, 'Бережливое производство: основы', 6, 2);
}
