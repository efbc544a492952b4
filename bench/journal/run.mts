// The command journal's own cost in a real browser: 200 guarded commands through the journal
// (canonical JSON, digest, storage write and read-back, POST, receipt read, removal) against
// the same two requests sent bare through the API client; plus canonical JSON and digest of a
// 131,072-character body.
// Needs the test build of the UI:  QOR_UI_TEST_PAGES=1 npm run build -w ui
// Run from the repository root:      node --import tsx bench/journal/run.mts [commands]
import { signedInPage } from '../lib/browser.mts';
import { median } from '../lib/figures.mts';
import { requireUiBuild, startBenchService } from '../lib/service.mts';

const COMMANDS = Number(process.argv[2] ?? 200);
const ROUNDS = 5;
requireUiBuild({ testPages: true });

const service = await startBenchService('journal', undefined, { testPages: true });
const tokens = await service.signIn('planner');
const actor = (await service.read('/api/me/', tokens)) as { id: number };
const session = await signedInPage(service.origin, tokens).catch((e) => {
  service.close();
  throw e;
});
try {
  const { page } = session;
  await page.goto(`${service.origin}/test/journal`);
  await page.getByRole('heading', { name: 'Журнал команд: проверка' }).waitFor();

  // Bare and journal commands alternate one by one, so load from elsewhere on the machine
  // falls on both alike; each round sends COMMANDS of each.
  const round = () =>
    page.evaluate(
      async ({ count, actor }) => {
        type J = {
          commands: { session: { start: (s: object, t: object, b: (k: string) => object) => Promise<unknown> } };
          probeBody: (org: number, text: string, qty: string) => (key: string) => object;
          api: (path: string, o: object) => Promise<unknown>;
        };
        const j = (window as unknown as { __qorJournal: J }).__qorJournal;
        const scope = { actor, organization: 1, site: null };
        let bare = 0;
        let journal = 0;
        for (let i = 0; i < count; i += 1) {
          let t = performance.now();
          const key = crypto.randomUUID();
          await j.api('/api/journal-probes/?organization=1', {
            method: 'POST',
            body: JSON.stringify(j.probeBody(1, `Замер ${i}`, '1.5')(key)),
            expectedStatus: [200, 201],
            _retry: true,
          });
          await j.api(`/api/journal-probes/commands/${key}/?organization=1`, { expectedStatus: 200, _retry: true });
          bare += performance.now() - t;
          t = performance.now();
          await j.commands.session.start(scope, { site: null }, j.probeBody(1, `Замер ${i}`, '1.5'));
          journal += performance.now() - t;
        }
        return { bare, journal };
      },
      { count: COMMANDS, actor: actor.id },
    );

  await round();
  const rounds: { bare: number; journal: number }[] = [];
  for (let r = 0; r < ROUNDS; r += 1) rounds.push(await round());
  const b = median(rounds.map((r) => r.bare));
  const jn = median(rounds.map((r) => r.journal));
  const overhead = median(rounds.map((r) => ((r.journal - r.bare) / r.bare) * 100));

  // The same local steps without the network: key, digest, record write and read-back, the
  // digest again at confirmation, removal and read-back.
  const local = await page.evaluate(async ({ count, actor }) => {
    type J = {
      probeBody: (org: number, text: string, qty: string) => (key: string) => object;
      bodyDigest: (v: unknown) => Promise<string>;
      compareAndWrite: (s: Storage, k: string, e: string | null, n: string) => boolean;
      compareAndDelete: (s: Storage, k: string, e: string) => boolean;
    };
    const j = (window as unknown as { __qorJournal: J }).__qorJournal;
    const started = performance.now();
    for (let i = 0; i < count; i += 1) {
      const key = crypto.randomUUID();
      const body = j.probeBody(1, `Замер ${i}`, '1.5')(key);
      const record = { actor, organization: 1, site: null, target: { site: null }, command_id: key, body, body_hash: await j.bodyDigest(body), createdAt: Date.now() };
      const text = JSON.stringify(record);
      if (!j.compareAndWrite(sessionStorage, 'qor:journal-bench:v1', null, text)) throw new Error('write');
      if ((await j.bodyDigest(JSON.parse(text).body)) !== record.body_hash) throw new Error('digest');
      if (!j.compareAndDelete(sessionStorage, 'qor:journal-bench:v1', text)) throw new Error('delete');
    }
    return performance.now() - started;
  }, { count: COMMANDS, actor: actor.id });

  const digest = await page.evaluate(async () => {
    type J = { canonicalJson: (v: unknown) => string; bodyDigest: (v: unknown) => Promise<string> };
    const j = (window as unknown as { __qorJournal: J }).__qorJournal;
    const filler = 'Деталь 42 · ';
    // Page code carries no named helpers: the bundler of this script would rename them.
    const body = { command_id: crypto.randomUUID(), organization: 1, qty: '1.5', text: '' };
    const overhead = JSON.stringify(body).length;
    body.text = filler.repeat(Math.ceil(131_072 / filler.length)).slice(0, 131_072 - overhead);
    const times: number[] = [];
    for (let i = 0; i < 25; i += 1) {
      const t = performance.now();
      await j.bodyDigest(body); // canonical JSON, UTF-8 encoding and SHA-256
      times.push(performance.now() - t);
    }
    times.sort((x, y) => x - y);
    return { chars: JSON.stringify(body).length, median: times[12], worst: times[times.length - 1] };
  });

  console.log(`guarded commands in chromium against dev-service, ${COMMANDS} per round, median of ${ROUNDS} rounds`);
  console.log(`  bare (POST + receipt read)     ${b.toFixed(0).padStart(7)} ms  ${(b / COMMANDS).toFixed(2)} ms per command`);
  console.log(`  through the journal            ${jn.toFixed(0).padStart(7)} ms  ${(jn / COMMANDS).toFixed(2)} ms per command`);
  console.log(`  journal over bare (round median) ${overhead.toFixed(1).padStart(6)} %   (budget 15 %)`);
  console.log(`  local steps alone (no network) ${local.toFixed(0).padStart(7)} ms  ${(local / COMMANDS).toFixed(3)} ms per command = ${((local / b) * 100).toFixed(1)} % of the bare requests`);
  console.log(`canonical JSON + SHA-256 of a ${digest.chars}-character body: median ${digest.median.toFixed(2)} ms, worst ${digest.worst.toFixed(2)} ms (budget 10 ms)`);
} finally {
  await session.close();
  service.close();
}
