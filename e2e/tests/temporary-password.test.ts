// Who may give a user a temporary password: it lets the giver sign in as that user, so only someone who
// administers every organisation of the user.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openDatabase } from '../../dev-service/src/db/database.ts';
import { startService } from '../lib/service.ts';
import { api } from '../lib/ui.ts';

test('an administrator of one organisation cannot give a temporary password to a member of another', async () => {
  const service = await startService();
  try {
    // The planner also administers the first organisation; the admin belongs to the second as well.
    const db = openDatabase(service.dbPath);
    const id = (name: string) => (db.prepare('SELECT id FROM users WHERE username = ?').get(name) as { id: number }).id;
    db.prepare('UPDATE memberships SET is_admin = 1 WHERE user_id = ? AND organization_id = 1').run(id('planner'));
    const [adminId, workerId] = [id('admin'), id('worker')];
    db.close();

    const signIn = async (username: string, password = service.demoPassword) =>
      api(service.origin, '/api/auth/token/', { body: { username, password } });
    const planner = (await signIn('planner')).body!.access as string;

    const refused = await api(service.origin, `/api/users/${adminId}/temporary-password/`, { body: {}, token: planner });
    assert.equal(refused.status, 403);
    assert.equal((await signIn('admin')).status, 200, 'the admin keeps their password');

    const given = await api(service.origin, `/api/users/${workerId}/temporary-password/`, { body: {}, token: planner });
    assert.equal(given.status, 201);
    assert.equal((await signIn('worker', given.body!.temporary_password as string)).status, 200);
  } finally {
    await service.stop();
  }
});
