import type { App, Reply } from '../http/server.ts';
import { checkCredentials } from './auth.ts';
import { findHandoff, isCode } from './handoff.ts';

const SECURITY_HEADERS = {
  'Content-Security-Policy':
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'",
  'X-Frame-Options': 'DENY',
  'Referrer-Policy': 'no-referrer',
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
<p>Программа QOR Studio на этом компьютере просит войти в вашу учётную запись. Убедитесь, что код совпадает с кодом в окне программы.</p>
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
      const form = ctx.body as URLSearchParams;
      const code = (form.get('code') ?? '').trim().toUpperCase();
      const username = (form.get('username') ?? '').trim().slice(0, 150);
      const password = (form.get('password') ?? '').slice(0, 128);
      const decision = form.get('decision');
      if (!isCode(code)) return approvalForm(code.slice(0, 10), username, 'Код входа должен состоять из 10 символов.', 400);
      const row = findHandoff(app, code);
      if (!row || row.state !== 'pending' || row.expires_at <= app.now()) {
        return outcome('Код входа недействителен или срок его действия истёк. Начните вход в программе заново.', 410);
      }
      if (decision === 'deny') {
        app.db.prepare("UPDATE desktop_handoffs SET state = 'denied', decided_at = ? WHERE code = ?").run(app.now(), code);
        return outcome('Вход отклонён. Программа не получит доступ к учётной записи.');
      }
      if (decision !== 'approve') return approvalForm(code, username, 'Выберите действие.', 400);
      const user = checkCredentials(app, username, password);
      if (!user) return approvalForm(code, username, 'Неверный логин или пароль.', 401);
      if (user.must_change_password === 1) {
        return approvalForm(code, username, 'Сначала смените временный пароль: войдите в программе по паролю.', 403);
      }
      const membership = app.db
        .prepare('SELECT organization_id FROM memberships WHERE user_id = ? ORDER BY position, id LIMIT 1')
        .get(user.id) as { organization_id: number } | undefined;
      if (!membership) return approvalForm(code, username, 'Учётная запись не состоит ни в одном предприятии.', 403);
      app.db
        .prepare("UPDATE desktop_handoffs SET state = 'approved', user_id = ?, organization_id = ?, decided_at = ? WHERE code = ?")
        .run(user.id, membership.organization_id, app.now(), code);
      return outcome('Вход подтверждён. Вернитесь в программу QOR Studio — она продолжит работу сама.');
    },
    { body: 'form' },
  );
}
