import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { sendJson, startServer, type TestServer } from '../../testing/httpServer';
import { clearTokens, setTokens } from '../api/client';
import { setSettingsForTests } from '../config';
import { newCommandKey } from './keys';
import { TEXT } from '../api/errors';
import { enqueueAction, findAction, queueCounts, queueKey, quarantineKey, raiseEraseEpoch, setSyncTimeoutForTests, submitAction, synchroniseQueue, userQueueCounts, type OfflineAction } from './offlineQueue';
import { recoveryCopy } from './recovery';

let server: TestServer;
let batchResult: (clientId: string, index: number) => Record<string, unknown> | 'stall';
let workEvent: (body: Record<string, unknown>, step: number) => [number, unknown];
beforeAll(async () => {
  server = await startServer((req, res) => {
    const body = JSON.parse(req.body || '{}') as Record<string, unknown>;
    if (req.path === '/api/offline-actions/sync/') {
      const actions = body.actions as OfflineAction[];
      // The service reads at most 1000 actions per batch.
      if (actions.length > 1000) return sendJson(res, 400, { detail: 'Слишком много действий в пакете.' });
      const results = actions.map((a, i) => batchResult(a.client_id, i));
      if (results.includes('stall')) return undefined; // a connection that never answers
      return sendJson(res, 200, { results: actions.map((a, i) => ({ client_id: a.client_id, ...(results[i] as Record<string, unknown>) })) });
    }
    const m = /^\/api\/order-steps\/(\d+)\/work-events\//.exec(req.path);
    if (m) {
      const [status, value] = workEvent(body, Number(m[1]));
      return sendJson(res, status, value);
    }
    sendJson(res, 404, {});
  });
  setSettingsForTests({ serviceOrigin: server.origin });
});
afterAll(async () => {
  setSettingsForTests(null);
  await server.close();
});
beforeEach(() => {
  setTokens('access', 'refresh');
  server.requests.length = 0;
  batchResult = () => ({ status: 'applied' });
  workEvent = (body, step) => [201, { task: { id: step }, event: { id: 1, action: body.action }, repeated: false }];
});
afterEach(() => {
  clearTokens();
  window.localStorage.clear();
});

const workEventPayload = (key: string, step = 5) => ({
  step_id: step, action: 'start', occurred_at: '2026-03-01T07:00:00Z', reason: '', expected_revision: 0, idempotency_key: key,
});
const enqueueWork = (step = 5) => {
  const key = newCommandKey();
  return enqueueAction(7, 1, { client_id: key, action_type: 'operation_work_event', payload: workEventPayload(key, step) });
};
const stored = () => JSON.parse(window.localStorage.getItem(queueKey(7, 1)) ?? '[]') as OfflineAction[];

describe('offline queue', () => {
  it('stops at the first action of a batch not applied, and sends no later work event', async () => {
    const ids = [
      await enqueueAction(7, 1, { action_type: 'quantity_fact', payload: { qty: '1' } }),
      await enqueueAction(7, 1, { action_type: 'step_start', payload: { step: 2 } }),
    ];
    await enqueueWork();
    await enqueueAction(7, 1, { action_type: 'andon_open', payload: { step: 2 } });
    batchResult = (_id, i) => (i === 1 ? { status: 'rejected', error: 'Этап закрыт' } : { status: 'applied' });
    const report = await synchroniseQueue(7, 1);
    expect(report).toEqual({ sent: 2, synced: 1, stopped: true });
    const byId = new Map(stored().map((a) => [a.client_id, a]));
    expect(byId.get(ids[0])).toMatchObject({ status: 'synced' });
    expect(byId.get(ids[1])).toMatchObject({ status: 'failed', error: 'Этап закрыт' });
    expect(server.requests.map((r) => r.path)).toEqual(['/api/offline-actions/sync/']);
  });

  it('sends a long backlog in batches the service accepts, in order', async () => {
    const backlog = Array.from({ length: 1201 }, (_, i) => ({
      client_id: newCommandKey(), action_type: 'quantity_fact', payload: { step_id: 5, kind: 'good', qty: '1', reason: '', source_lot: null },
      created_at: new Date(Date.UTC(2026, 2, 1, 7, 0, i)).toISOString(), device_label: 'tablet-rm', status: 'pending',
    }));
    window.localStorage.setItem(queueKey(7, 1), JSON.stringify(backlog));
    const report = await synchroniseQueue(7, 1);
    expect(report).toEqual({ sent: 1201, synced: 1201, stopped: false });
    const sent = server.requests.map((r) => (JSON.parse(r.body).actions as OfflineAction[]).map((a) => a.client_id));
    expect(sent.every((batch) => batch.length <= 1000)).toBe(true);
    expect(sent.flat()).toEqual(backlog.map((a) => a.client_id));
    expect(queueCounts(7, 1).ready).toBe(0);
  });

  it('gives up a stalled request, freeing the queue for new actions; the stalled one waits under its key', async () => {
    setSyncTimeoutForTests(300);
    try {
      const first = await enqueueAction(7, 1, { action_type: 'quantity_fact', payload: { qty: '1' } });
      batchResult = () => 'stall';
      const sync = synchroniseQueue(7, 1);
      await expect.poll(() => server.requests.length).toBe(1);
      // An action stored while the request is out is sent after it, by the next synchronisation.
      const second = enqueueAction(7, 1, { action_type: 'quantity_fact', payload: { qty: '2' } });
      const within = <T,>(p: Promise<T>) => Promise.race([p, new Promise<'stuck'>((r) => setTimeout(() => r('stuck'), 3000))]);
      expect(await within(sync)).toEqual({ sent: 1, synced: 0, stopped: true });
      expect(typeof (await within(second))).toBe('string');
      expect(stored().map((a) => [a.client_id === first, a.status, a.error])).toEqual([[true, 'failed', TEXT.transportChange], [false, 'pending', undefined]]);
      batchResult = () => ({ status: 'already_applied' });
      expect(await synchroniseQueue(7, 1)).toEqual({ sent: 2, synced: 2, stopped: false });
    } finally {
      setSyncTimeoutForTests(null);
    }
  });

  it('keeps the most recently synced actions, so an action just applied is still found after the sync', async () => {
    const earlier = Array.from({ length: 12 }, (_, i) => ({
      client_id: newCommandKey(), action_type: 'quantity_fact', payload: { qty: '1' }, created_at: `2026-03-01T07:00:${String(i).padStart(2, '0')}Z`,
      device_label: 'tablet-rm', status: 'synced', synced_at: `2026-03-01T07:01:${String(i).padStart(2, '0')}Z`,
    }));
    window.localStorage.setItem(queueKey(7, 1), JSON.stringify(earlier));
    const { action } = await submitAction(7, 1, { action_type: 'quantity_fact', payload: { qty: '2' } });
    expect(action).toMatchObject({ status: 'synced', payload: { qty: '2' } });
    expect(findAction(7, 1, action.client_id)).not.toBeNull();
    expect(stored()).toHaveLength(12);
    expect(findAction(7, 1, earlier[0]!.client_id)).toBeNull();
  });

  it('blocks a work event refused with 422 from later synchronisations', async () => {
    const id = await enqueueWork();
    workEvent = () => [422, { detail: 'Неверная ревизия' }];
    await synchroniseQueue(7, 1);
    expect(stored()[0]).toMatchObject({ client_id: id, status: 'failed', http_status: 422, retry_blocked: true });
    await synchroniseQueue(7, 1);
    expect(server.requests.filter((r) => r.path.includes('work-events'))).toHaveLength(1);
  });

  it('marks an answer that does not confirm the event as failed, keeping its key', async () => {
    await enqueueWork(5);
    workEvent = (body) => [201, { task: { id: 6 }, event: { id: 1, action: body.action } }];
    await synchroniseQueue(7, 1);
    expect(stored()[0]).toMatchObject({ status: 'failed', error: 'Не удалось проверить подтверждение события; повтор сохранён с тем же ключом.' });
    expect(stored()[0].retry_blocked).toBeUndefined();
  });

  it('refuses an invalid work event and a key bound to another payload', async () => {
    const key = newCommandKey();
    await expect(enqueueAction(7, 1, { client_id: key, action_type: 'operation_work_event', payload: { ...workEventPayload(key), material_label: 'x' } }))
      .rejects.toThrow('Некорректная команда события. Очередь не изменена.');
    await enqueueAction(7, 1, { client_id: key, action_type: 'operation_work_event', payload: workEventPayload(key) });
    await expect(enqueueAction(7, 1, { client_id: key, action_type: 'operation_work_event', payload: { ...workEventPayload(key), action: 'finish' } }))
      .rejects.toThrow('Ключ события уже связан с другой командой.');
    expect(stored()).toHaveLength(1);
  });

  it('quarantines unreadable actions once, counts them, and refuses to write over a damaged quarantine', async () => {
    const raw = JSON.stringify([{ junk: true }, { client_id: 'a1', action_type: 'step_start', payload: {}, created_at: 'x', device_label: 'tablet-rm', status: 'pending' }]);
    window.localStorage.setItem(queueKey(7, 1), raw);
    expect(queueCounts(7, 1)).toEqual({ ready: 1, incompatible: 1, total: 2 });
    await synchroniseQueue(7, 1);
    const quarantine = JSON.parse(window.localStorage.getItem(quarantineKey(7, 1))!);
    expect(quarantine.snapshots).toMatchObject([{ raw, invalid_records: 1 }]);
    expect(queueCounts(7, 1)).toEqual({ ready: 0, incompatible: 1, total: 1 });
    window.localStorage.setItem(quarantineKey(7, 2), '{broken');
    window.localStorage.setItem(queueKey(7, 2), '[]');
    expect(userQueueCounts(7)).toEqual({ ready: 0, incompatible: 2, total: 2 });
    await expect(enqueueAction(7, 2, { action_type: 'step_start', payload: {} })).rejects.toThrow(/Карантин команд повреждён/);
    expect(JSON.parse(recoveryCopy(7, 2))).toEqual({
      format: 'qor-offline-recovery-v1', user_id: 7, organization_id: 2, queue_raw: '[]', quarantine_raw: '{broken',
    });
  });

  it('stops touching the queue once it was erased', async () => {
    const id = await enqueueAction(7, 1, { action_type: 'step_start', payload: {} });
    const sync = synchroniseQueue(7, 1);
    raiseEraseEpoch();
    await sync;
    expect(stored().find((a) => a.client_id === id)?.status).toBe('pending');
  });
});
