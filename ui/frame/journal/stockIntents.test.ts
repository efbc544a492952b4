import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { sendJson, startServer, type TestServer } from '../../testing/httpServer';
import { clearTokens, setTokens } from '../api/client';
import { setSettingsForTests } from '../config';
import { newCommandKey } from './keys';
import { listStockIntents, retryStockOperation, startStockOperation, stockAnswerMatches, type StockIntent } from './stockIntents';

let server: TestServer;
let reply: (body: Record<string, unknown>) => [number, unknown];
beforeAll(async () => {
  server = await startServer((req, res) => {
    const [status, value] = reply(JSON.parse(req.body || '{}') as Record<string, unknown>);
    if (status === 0) {
      res.destroy();
      return;
    }
    sendJson(res, status, value);
  });
  setSettingsForTests({ serviceOrigin: server.origin });
});
afterAll(async () => {
  setSettingsForTests(null);
  await server.close();
});
beforeEach(() => setTokens('access', 'refresh'));
afterEach(() => {
  clearTokens();
  window.localStorage.clear();
});

const scope = { actor: 7, organization: 1 };
const posting = (key = newCommandKey()) => ({
  organization: 1, warehouse: 3, item: 4, qty: '1.5', reference: 'Накладная 5', idempotency_key: key, kind: 'receipt', bin: null, supplier_ref: null,
});
const movement = (body: Record<string, unknown>, change: Record<string, unknown> = {}) => ({
  id: 90, organization: 1, warehouse: 3, item: 4, qty: '1.50', reference: ' Накладная 5 ', bin: null, kind: 'receipt',
  idempotency_key: body.idempotency_key, order: null, production_lot: null, source_issue: null, supplier_ref: null, ...change,
});

describe('stock operations', () => {
  it('removes the intent after an answer that repeats it (1.50 for 1.5, reference trimmed)', async () => {
    reply = (body) => [201, movement(body)];
    await expect(startStockOperation(scope, 'posting', posting())).resolves.toMatchObject({ id: 90 });
    expect(listStockIntents(7, 1)).toEqual([]);
  });

  it('keeps an unconfirmed intent, refuses a new one, and a retry sends the same body', async () => {
    reply = () => [0, null];
    const body = posting();
    await expect(startStockOperation(scope, 'posting', body)).rejects.toThrow(/пока не подтверждён/);
    await expect(startStockOperation(scope, 'posting', posting())).rejects.toThrow(/Сначала проверьте ранее/);
    const sent: unknown[] = [];
    reply = (b) => (sent.push(b), [200, movement(b)]);
    await retryStockOperation(7, 1, body.idempotency_key);
    expect(sent).toEqual([body]);
    expect(listStockIntents(7, 1)).toEqual([]);
  });

  it('drops a 409 refusal on the first attempt and keeps it on the second', async () => {
    reply = () => [409, { detail: 'Конфликт' }];
    await expect(startStockOperation(scope, 'posting', posting())).rejects.toThrow(/Сервер отклонил операцию/);
    expect(listStockIntents(7, 1)).toEqual([]);

    reply = () => [503, {}];
    const body = posting();
    await expect(startStockOperation(scope, 'posting', body)).rejects.toThrow(/пока не подтверждён/);
    reply = () => [409, { detail: 'Конфликт' }];
    await expect(retryStockOperation(7, 1, body.idempotency_key)).rejects.toThrow(/пока не подтверждён/);
    expect(listStockIntents(7, 1).map((l) => l.intent.attempts)).toEqual([2]);
  });

  it('keeps the intent on an answer of another operation', async () => {
    reply = (body) => [201, movement(body, { qty: '1.4999999999999999' })];
    await expect(startStockOperation(scope, 'posting', posting())).rejects.toThrow(/Ответ не соответствует/);
    expect(listStockIntents(7, 1)).toHaveLength(1);
  });

  it('blocks new operations while a stored record cannot be read, and never deletes it', async () => {
    const key = `qor-online-stock-intent:7:1:${newCommandKey()}`;
    window.localStorage.setItem(key, '{"version":1');
    reply = (body) => [201, movement(body)];
    const before = server.requests.length;
    await expect(startStockOperation(scope, 'posting', posting())).rejects.toThrow(/не удалось прочитать/);
    expect(window.localStorage.getItem(key)).toBe('{"version":1');
    expect(server.requests.length).toBe(before);
  });

  it('checks both movements of a relocation against its own key', () => {
    const id = newCommandKey();
    const intent: StockIntent = {
      version: 1, actor: 7, organization: 1, id, mode: 'relocation', attempts: 1, created: new Date().toISOString(),
      body: { organization: 1, warehouse: 3, item: 4, qty: '2', reference: 'r', idempotency_key: id, source_bin: 5, destination_bin: 6 },
    };
    const leg = (kind: string, bin: number, key: string) => ({
      id: 1, organization: 1, warehouse: 3, item: 4, qty: '2.0', reference: 'r', bin, kind, idempotency_key: key,
      order: null, production_lot: null, source_issue: null, supplier_ref: null,
    });
    const answer = (inKey: string) => ({ outbound: leg('transfer_out', 5, `address-out:${id}`), inbound: leg('transfer_in', 6, inKey) });
    expect(stockAnswerMatches(intent, answer(`address-in:${id}`))).toBe(true);
    expect(stockAnswerMatches(intent, answer(`address-in:${newCommandKey()}`))).toBe(false);
  });
});
