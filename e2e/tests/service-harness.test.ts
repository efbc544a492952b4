import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { startService } from '../lib/service.ts';

test('the harness starts a seeded service on a loopback port and removes it afterwards', async () => {
  const service = await startService({ demoPassword: 'harness-pass-1' });
  try {
    assert.match(service.origin, /^http:\/\/127\.0\.0\.1:[0-9]+$/);
    const res = await fetch(`${service.origin}/api/auth/token/`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ username: 'planner', password: service.demoPassword }),
    });
    assert.equal(res.status, 200);
    assert.ok(existsSync(service.dbPath));
  } finally {
    await service.stop();
  }
  assert.equal(existsSync(service.dbPath), false);
  await assert.rejects(fetch(`${service.origin}/api/health/`));
});
