import type { App, Ctx, Reply } from '../http/server.ts';
import { HttpError } from '../http/errors.ts';
import { passwordAttempt, stillValid, type UserRow } from './auth.ts';
import { findHandoff, isCode, type HandoffRow } from './handoff.ts';

const SECURITY_HEADERS = {
  'Content-Security-Policy':
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'",
  'X-Frame-Options': 'DENY',
  // Not "no-referrer": under it a browser names the form's origin as "null", and the posts must show theirs.
  'Referrer-Policy': 'same-origin',
  'X-Content-Type-Options': 'nosniff',
};

const esc = (s: string) =>
  s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);

function page(title: string, body: string, status = 200): Reply {
  return {
    status,
    headers: SECURITY_HEADERS,
    html: `<!doctype html>
<html lang="ru">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${esc(title)}</title>
<link rel="stylesheet" href="/cabinet.css">
<script src="/cabinet.js" defer></script>
</head>
<body>
<main class="card">
<p class="brand">QOR STUDIO</p>
${body}
</main>
</body>
</html>
`,
  };
}

function approvalForm(code: string, username: string, error: string | null, status = 200): Reply {
  return page(
    'Подтверждение входа · QOR STUDIO',
    `<h1>Подтверждение входа в QOR Studio</h1>
<p>Программа QOR Studio на этом компьютере просит войти в вашу учётную запись. Убедитесь, что код совпадает с кодом в окне программы. И подтверждение, и отказ требуют логина и пароля.</p>
${error ? `<p class="error" role="alert">${esc(error)}</p>` : ''}
<form method="post" action="/cabinet.html?login=1&amp;studio-desktop=1" id="approve-form">
<label for="code">Код входа</label>
<input id="code" name="code" value="${esc(code)}" required maxlength="10" autocomplete="off" spellcheck="false" pattern="[0-9ABCDEFGHJKMNPQRSTVWXYZ]{10}">
<label for="username">Логин</label>
<input id="username" name="username" value="${esc(username)}" autocomplete="username" autocapitalize="none">
<label for="password">Пароль</label>
<input id="password" name="password" type="password" autocomplete="current-password">
<div class="actions">
<button type="submit" name="decision" value="approve">Подтвердить вход</button>
<button type="submit" name="decision" value="deny" class="secondary" formnovalidate>Отклонить</button>
</div>
</form>`,
    status,
  );
}

function outcome(text: string, status = 200): Reply {
  return page('Вход в QOR Studio · QOR STUDIO', `<h1>Вход в QOR Studio</h1>\n<p role="status" class="outcome">${esc(text)}</p>`, status);
}

const CSS = `:root{color-scheme:light dark;font-family:system-ui,sans-serif}
body{margin:0;min-height:100vh;display:grid;place-items:center;background:#f4f2ec;color:#121212}
@media (prefers-color-scheme:dark){body{background:#121212;color:#f4f2ec}.card{background:#1d1d1d}}
.card{max-width:26rem;width:calc(100% - 2rem);padding:2rem;border-radius:16px;background:#fff;box-shadow:0 8px 32px rgba(0,0,0,.12)}
.brand{font-weight:800;letter-spacing:.08em;margin:0 0 .5rem}
h1{font-size:1.4rem;margin:.25rem 0 1rem}
label{display:block;margin:1rem 0 .25rem;font-weight:600}
input{width:100%;box-sizing:border-box;padding:.6rem .75rem;font-size:1rem;border:1px solid #bbb;border-radius:8px}
#code{font-family:ui-monospace,monospace;letter-spacing:.15em;text-transform:uppercase}
.actions{display:flex;gap:.75rem;margin-top:1.5rem}
button{padding:.6rem 1.1rem;font-size:1rem;border-radius:8px;border:0;background:#121212;color:#fff;cursor:pointer}
button.secondary{background:transparent;color:inherit;border:1px solid #bbb}
.error{color:#b3261e;font-weight:600}
`;

// Takes the code from the address fragment (which never reaches the server) into the form, then
// removes the fragment from the address bar.
const JS = `(function(){
  var m = /(?:^#|&)studio-desktop-code=([0-9A-Z]{10})(?:&|$)/.exec(location.hash);
  var input = document.getElementById('code');
  if (m && input && !input.value) input.value = m[1];
  if (location.hash) history.replaceState(null, '', location.pathname + location.search);
})();
`;

export function registerCabinet(app: App): void {
  app.route('GET', '/cabinet.css', () => ({ status: 200, headers: { 'Content-Type': 'text/css; charset=utf-8' }, html: CSS }));
  app.route('GET', '/cabinet.js', () => ({ status: 200, headers: { 'Content-Type': 'text/javascript; charset=utf-8' }, html: JS }));

  app.route('GET', '/cabinet.html', (ctx) => {
    if (ctx.url.searchParams.get('studio-desktop') === '1') return approvalForm('', '', null);
    return page(
      'Личный кабинет · QOR STUDIO',
      `<h1>Личный кабинет QOR STUDIO</h1>
<p>Это локальный сервис разработки. Учётные записи демонстрационного предприятия создаёт команда запуска с ключом --seed demo.</p>
<p><a href="/">Открыть QOR Studio в браузере</a></p>`,
    );
  });

  app.route(
    'POST',
    '/cabinet.html',
    (ctx) => {
      const step = ctx.prepared as Decided | { reply: Reply };
      if ('reply' in step) return step.reply;
      // Read again under the write lock: another request may have decided the code meanwhile.
      if (!usable(app, findHandoff(app, step.code))) return expired();
      if (!stillValid(app, step.user)) return approvalForm(step.code, step.username, 'Неверный логин или пароль.', 401);
      if (step.decision === 'deny') {
        app.db.prepare("UPDATE desktop_handoffs SET state = 'denied', decided_at = ? WHERE code = ?").run(app.now(), step.code);
        return outcome('Вход отклонён. Программа не получит доступ к учётной записи.');
      }
      const membership = app.db
        .prepare('SELECT organization_id FROM memberships WHERE user_id = ? ORDER BY position, id LIMIT 1')
        .get(step.user.id) as { organization_id: number } | undefined;
      if (!membership) return approvalForm(step.code, step.username, 'Учётная запись не состоит ни в одном предприятии.', 403);
      app.db
        .prepare("UPDATE desktop_handoffs SET state = 'approved', user_id = ?, organization_id = ?, decided_at = ? WHERE code = ?")
        .run(step.user.id, membership.organization_id, app.now(), step.code);
      return outcome('Вход подтверждён. Вернитесь в программу QOR Studio — она продолжит работу сама.');
    },
    { body: 'form', prepare: (ctx) => decide(app, ctx) },
  );
}

interface Decided {
  code: string;
  username: string;
  decision: 'approve' | 'deny';
  user: UserRow;
}

const usable = (app: App, row: HandoffRow | undefined) => !!row && row.state === 'pending' && row.expires_at > app.now();

const expired = () =>
  outcome('Код входа недействителен или срок его действия истёк. Начните вход в программе заново.', 410);

/**
 * Whether the post came from this service's own page: the browser names the page's origin and marks the
 * request same-origin. A page of another site could otherwise approve or deny codes with the user's
 * typed-in or remembered credentials.
 */
function fromOwnPage(app: App, ctx: Ctx): boolean {
  const origin = ctx.req.headers.origin;
  const site = ctx.req.headers['sec-fetch-site'];
  if (site !== 'same-origin' || typeof origin !== 'string') return false;
  const host = ctx.req.headers.host;
  return origin === app.publicOrigin || (host !== undefined && origin === `http://${host}`);
}

/** Everything before the write: the origin, the form and the credentials (hashing runs outside the transaction). */
async function decide(app: App, ctx: Ctx): Promise<Decided | { reply: Reply }> {
  if (!fromOwnPage(app, ctx)) {
    return { reply: outcome('Запрос отклонён: решение принимается только на странице подтверждения входа.', 403) };
  }
  const form = ctx.body as URLSearchParams;
  const code = (form.get('code') ?? '').trim().toUpperCase();
  const username = (form.get('username') ?? '').trim().slice(0, 150);
  const password = (form.get('password') ?? '').slice(0, 128);
  const decision = form.get('decision');
  if (!isCode(code)) return { reply: approvalForm(code.slice(0, 10), username, 'Код входа должен состоять из 10 символов.', 400) };
  if (!usable(app, findHandoff(app, code))) return { reply: expired() };
  if (decision !== 'approve' && decision !== 'deny') return { reply: approvalForm(code, username, 'Выберите действие.', 400) };
  let user: UserRow | null;
  try {
    user = await passwordAttempt(ctx, username, password);
  } catch (err) {
    if (err instanceof HttpError && err.status === 429) {
      return { reply: { ...approvalForm(code, username, err.message, 429), headers: { ...SECURITY_HEADERS, ...err.headers } } };
    }
    throw err;
  }
  if (!user) return { reply: approvalForm(code, username, 'Неверный логин или пароль.', 401) };
  if (decision === 'approve' && user.must_change_password === 1) {
    return { reply: approvalForm(code, username, 'Сначала смените временный пароль: войдите в программе по паролю.', 403) };
  }
  return { code, username, decision, user };
}
