import type { Db } from '../../db/database.ts';
import { notFound } from '../../http/errors.ts';

export interface InboxRow {
  id: number;
  organization: number;
  title: string;
  body: string;
  created_at: string;
  is_read: boolean;
}

const SELECT = `SELECT id, organization_id AS organization, title, body, created_at, read_at IS NOT NULL AS is_read
                  FROM inbox_messages WHERE recipient_id = ? AND organization_id = ?`;

const row = (r: Omit<InboxRow, 'is_read'> & { is_read: number }): InboxRow => ({ ...r, is_read: r.is_read === 1 });

export function unreadCount(db: Db, user: number, org: number): number {
  return (
    db.prepare('SELECT COUNT(*) AS n FROM inbox_messages WHERE recipient_id = ? AND organization_id = ? AND read_at IS NULL').get(user, org) as {
      n: number;
    }
  ).n;
}

export function countInbox(db: Db, user: number, org: number): number {
  return (db.prepare('SELECT COUNT(*) AS n FROM inbox_messages WHERE recipient_id = ? AND organization_id = ?').get(user, org) as { n: number }).n;
}

export function listInbox(db: Db, user: number, org: number, limit: number, offset: number): InboxRow[] {
  return (db.prepare(`${SELECT} ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?`).all(user, org, limit, offset) as Parameters<typeof row>[0][]).map(row);
}

/** Marks the user's own message read (again is harmless); someone else's message does not exist for them. */
export function markRead(db: Db, user: number, org: number, id: number, now: number): InboxRow {
  const found = db.prepare(`${SELECT} AND id = ?`).get(user, org, id) as Parameters<typeof row>[0] | undefined;
  if (!found) throw notFound('Сообщение не найдено.');
  db.prepare('UPDATE inbox_messages SET read_at = COALESCE(read_at, ?) WHERE id = ?').run(new Date(now).toISOString(), id);
  return { ...row(found), is_read: true };
}
