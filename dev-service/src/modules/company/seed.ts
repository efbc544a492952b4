import type { Db } from '../../db/database.ts';

export function seedDemo(db: Db): void {
  db.prepare('INSERT INTO organization_contacts (organization_id, phone, email, shift_start, work_days) VALUES (?, ?, ?, ?, ?)')
    .run(1, '+7 8552 00-12-34', 'office@kamaprofmash.example', '07:30', 'mon-fri');
}
