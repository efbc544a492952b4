import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { claimsOf, PASSWORD, startTestService, type TestService } from './helpers.ts';

let svc: TestService;
beforeAll(async () => {
  svc = await startTestService();
});
afterAll(() => svc.close());

const userId = (name: string) =>
  (svc.db.prepare('SELECT id FROM users WHERE username = ?').get(name) as { id: number }).id;

describe('sign-in', () => {
  it('issues a token pair whose access token opens the profile', async () => {
    const { access, refresh } = await svc.signIn('site-planner');
    expect(typeof refresh).toBe('string');
    expect(claimsOf(access)).toMatchObject({ password_change_required: false });
    const me = await (await svc.get('/api/me/', access)).json();
    expect(me).toMatchObject({ username: 'site-planner', display_name: 'Марина Белова' });
    expect(me.memberships).toHaveLength(1);
    expect(me.memberships[0]).toMatchObject({
      organization_id: 1,
      planning_scope: 'site',
      planning_site_ids: [1],
      site_purposes: { planning: { view_site_ids: [1], permissions: { 'planning.manage': [1] } } },
    });
  });

  it.each([
    ['wrong password', { username: 'admin', password: 'nope-nope' }, 401],
    ['unknown user', { username: 'nobody', password: PASSWORD }, 401],
    ['missing password', { username: 'admin' }, 400],
    ['not an object', ['admin', PASSWORD], 400],
  ])('refuses a sign-in with %s', async (_name, body, status) => {
    const res = await svc.post('/api/auth/token/', body);
    expect(res.status).toBe(status);
    const answer = await res.json();
    expect(typeof answer.detail).toBe('string');
    if (status === 401) expect(answer.detail).toBe('Неверный логин или пароль.');
  });

  it('answers 401 without a token or with a forged one', async () => {
    const { access } = await svc.signIn('worker');
    const forged = access.slice(0, -2) + (access.endsWith('AA') ? 'BB' : 'AA');
    for (const token of [undefined, forged, 'garbage']) {
      const res = await svc.get('/api/me/', token);
      expect(res.status).toBe(401);
    }
  });

  it('stops accepting an access token once it has expired', async () => {
    const { access } = await svc.signIn('director');
    expect((await svc.get('/api/me/', access)).status).toBe(200);
    svc.clock.now += 901_000;
    try {
      const res = await svc.get('/api/me/', access);
      expect(res.status).toBe(401);
      expect((await res.json()).code).toBe('token_not_valid');
    } finally {
      svc.clock.now -= 901_000;
    }
  });
});

describe('refresh and sign-out', () => {
  it('rotates the refresh token and refuses the old one afterwards', async () => {
    const first = await svc.signIn('planner');
    const res = await svc.post('/api/auth/refresh/', { refresh: first.refresh });
    expect(res.status).toBe(200);
    const second = await res.json();
    expect(Object.keys(second).sort()).toEqual(['access', 'refresh']);
    expect(second.refresh).not.toBe(first.refresh);

    const replay = await svc.post('/api/auth/refresh/', { refresh: first.refresh });
    expect(replay.status).toBe(401);
    expect((await svc.get('/api/me/', second.access)).status).toBe(200);
    expect((await svc.post('/api/auth/refresh/', { refresh: second.refresh })).status).toBe(200);
  });

  it('lets only one of two simultaneous renewals with the same token succeed', async () => {
    const { refresh } = await svc.signIn('planner');
    const answers = await Promise.all([1, 2].map(() => svc.post('/api/auth/refresh/', { refresh })));
    expect(answers.map((r) => r.status).sort()).toEqual([200, 401]);
  });

  it('ends the whole session on sign-out: its access and refresh tokens stop working', async () => {
    const other = await svc.signIn('master');
    const mine = await svc.signIn('master');
    expect((await svc.post('/api/auth/logout/', { refresh: mine.refresh })).status).toBe(200);
    expect((await svc.get('/api/me/', mine.access)).status).toBe(401);
    expect((await svc.post('/api/auth/refresh/', { refresh: mine.refresh })).status).toBe(401);
    // Another session of the same user goes on.
    expect((await svc.get('/api/me/', other.access)).status).toBe(200);
    // An unknown token is no error: sign-out is idempotent.
    expect((await svc.post('/api/auth/logout/', { refresh: 'unknown' })).status).toBe(200);
  });
});

describe('temporary and changed passwords', () => {
  it('forces the change of a temporary password and then only the new one works', async () => {
    const admin = await svc.signIn('admin');
    const before = await svc.signIn('inspector');
    const issued = await svc.post(`/api/users/${userId('inspector')}/temporary-password/`, {}, admin.access);
    expect(issued.status).toBe(201);
    const { temporary_password } = await issued.json();
    // Giving a temporary password ends the user's sessions.
    expect((await svc.get('/api/me/', before.access)).status).toBe(401);

    const temp = await svc.signIn('inspector', temporary_password);
    expect(claimsOf(temp.access).password_change_required).toBe(true);
    expect(await (await svc.get('/api/auth/password-status/', temp.access)).json()).toEqual({
      password_change_required: true,
    });
    const me = await svc.get('/api/me/', temp.access);
    expect(me.status).toBe(403);
    expect((await me.json()).code).toBe('password_change_required');
    const renewal = await svc.post('/api/auth/refresh/', { refresh: temp.refresh });
    expect(renewal.status).toBe(403);
    expect((await renewal.json()).code).toBe('password_change_required');

    const change = (current_password: string, new_password: string) =>
      svc.post('/api/me/change-password/', { current_password, new_password }, temp.access);
    expect((await change('wrong-one', 'new-secret-1')).status).toBe(400);
    expect((await change(temporary_password, 'short')).status).toBe(400);
    expect((await change(temporary_password, temporary_password)).status).toBe(400);
    const ok = await change(temporary_password, 'new-secret-1');
    expect(await ok.json()).toEqual({ changed: true });

    expect((await svc.get('/api/me/', temp.access)).status).toBe(401);
    expect((await svc.post('/api/auth/token/', { username: 'inspector', password: temporary_password })).status).toBe(401);
    const fresh = await svc.signIn('inspector', 'new-secret-1');
    expect(claimsOf(fresh.access).password_change_required).toBe(false);
    expect((await svc.get('/api/me/', fresh.access)).status).toBe(200);
  });

  it('lets only an administrator of a shared organisation give a temporary password', async () => {
    const planner = await svc.signIn('planner');
    const res = await svc.post(`/api/users/${userId('worker')}/temporary-password/`, {}, planner.access);
    expect(res.status).toBe(403);
    expect((await svc.post('/api/users/99999/temporary-password/', {}, (await svc.signIn('admin')).access)).status).toBe(404);
    // The worker's password is untouched.
    await svc.signIn('worker');
  });

  it('gives a temporary password only to an administrator of every organisation of the user', async () => {
    // The planner administers organisation 1 only; the admin also belongs to organisation 2.
    const plannerId = userId('planner');
    svc.db.prepare('UPDATE memberships SET is_admin = 1 WHERE user_id = ? AND organization_id = 1').run(plannerId);
    const loner = svc.db
      .prepare("INSERT INTO users (username, display_name, email, password_hash, created_at) VALUES ('loner', 'Без предприятия', 'l@x', 'x', 'now')")
      .run().lastInsertRowid;
    try {
      const planner = await svc.signIn('planner');
      const admin = await svc.signIn('admin');
      const refused: [string, string, number][] = [
        ['an administrator of one of two organisations', planner.access, userId('admin')],
        ['a user without organisations', admin.access, Number(loner)],
      ];
      for (const [name, token, target] of refused) {
        expect((await svc.post(`/api/users/${target}/temporary-password/`, {}, token)).status, name).toBe(403);
      }
      // The admin's own sign-in still works: nothing was changed.
      await svc.signIn('admin');

      // Administering the worker's only organisation is enough; the caller cannot choose the password.
      const chosen = await svc.post(`/api/users/${userId('worker')}/temporary-password/`, { password: 'chosen-by-me' }, planner.access);
      expect(chosen.status).toBe(400);
      await svc.signIn('worker');
      const made = await svc.post(`/api/users/${userId('worker')}/temporary-password/`, {}, planner.access);
      expect(made.status).toBe(201);
      const answer = await made.json();
      expect(Object.keys(answer).sort()).toEqual(['temporary_password', 'user_id']);
      expect(answer.temporary_password).toMatch(/^[A-Za-z0-9]{12}$/);
      expect(claimsOf((await svc.signIn('worker', answer.temporary_password)).access).password_change_required).toBe(true);
    } finally {
      svc.db.prepare('UPDATE memberships SET is_admin = 0 WHERE user_id = ? AND organization_id = 1').run(plannerId);
    }
  });

  it('revokes every earlier token on a voluntary change', async () => {
    const a = await svc.signIn('storekeeper');
    const b = await svc.signIn('storekeeper');
    const res = await svc.post('/api/me/change-password/', { current_password: PASSWORD, new_password: 'склад-2026!' }, a.access);
    expect(res.status).toBe(200);
    for (const t of [a, b]) {
      expect((await svc.get('/api/me/', t.access)).status).toBe(401);
      expect((await svc.post('/api/auth/refresh/', { refresh: t.refresh })).status).toBe(401);
    }
    await svc.signIn('storekeeper', 'склад-2026!');
  });
});
