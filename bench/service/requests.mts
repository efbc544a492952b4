// Measures the latency of the service's common requests on this machine and prints a table.
// Run from the repository root: node --import tsx bench/service/requests.mts
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createApp } from '../../dev-service/src/app.ts';
import { migrate, openDatabase } from '../../dev-service/src/db/database.ts';
import { seedDemo } from '../../dev-service/src/seed/demo.ts';

const PASSWORD = 'bench-pass-1';
const dir = mkdtempSync(join(tmpdir(), 'qor-bench-'));
const db = openDatabase(join(dir, 'db.sqlite'));
migrate(db);
let t = performance.now();
seedDemo(db, PASSWORD);
const seedMs = performance.now() - t;
const app = createApp({ db, uiDist: join(import.meta.dirname, '..', '..', 'ui', 'dist') });
const server = await app.listen(0, '127.0.0.1');
const base = `http://127.0.0.1:${(server.address() as { port: number }).port}`;

const post = (path: string, body: unknown) =>
  fetch(base + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });

async function measure(name: string, runs: number, once: () => Promise<Response>) {
  for (let i = 0; i < 3; i++) await (await once()).arrayBuffer();
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    const res = await once();
    await res.arrayBuffer();
    if (!res.ok) throw new Error(`${name}: ${res.status}`);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  const pct = (p: number) => times[Math.min(times.length - 1, Math.floor(p * times.length))].toFixed(2);
  console.log(`${name.padEnd(36)} ${String(runs).padStart(5)}  median ${pct(0.5).padStart(7)} ms  p95 ${pct(0.95).padStart(7)} ms`);
}

console.log(`seed of the demo organisation (8 password hashes): ${seedMs.toFixed(0)} ms`);
await measure('POST /api/auth/token/ (scrypt)', 40, () => post('/api/auth/token/', { username: 'planner', password: PASSWORD }));
const { access, refresh } = (await (await post('/api/auth/token/', { username: 'admin', password: PASSWORD })).json()) as {
  access: string;
  refresh: string;
};
let current = refresh;
await measure('POST /api/auth/refresh/ (rotation)', 300, async () => {
  const res = await post('/api/auth/refresh/', { refresh: current });
  const copy = res.clone();
  current = ((await copy.json()) as { refresh: string }).refresh;
  return res;
});
const auth = { headers: { Authorization: `Bearer ${access}` } };
await measure('GET /api/me/', 500, () => fetch(`${base}/api/me/`, auth));
await measure('GET /api/employees/ (page of 50)', 500, () => fetch(`${base}/api/employees/?organization=1`, auth));
await measure('GET / (index.html)', 500, () => fetch(`${base}/`));

server.closeAllConnections();
server.close();
db.close();
rmSync(dir, { recursive: true, force: true });
