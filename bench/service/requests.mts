// Measures the latency of the service's common requests on this machine and prints a table.
// Run from the repository root: node --import tsx bench/service/requests.mts
import { BENCH_PASSWORD as PASSWORD, startBenchService } from '../lib/service.mts';

const service = await startBenchService('requests');
const base = service.origin;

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

console.log(`seed of the demo organisation (8 password hashes): ${service.seedMs.toFixed(0)} ms`);
await measure('POST /api/auth/token/ (scrypt)', 40, () => post('/api/auth/token/', { username: 'planner', password: PASSWORD }));
const { access, refresh } = await service.signIn('admin');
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

service.close();
