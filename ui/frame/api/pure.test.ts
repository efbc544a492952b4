import { describe, expect, it } from 'vitest';
import { checkServiceAddress } from './address';
import { requestOrganization, withOrg } from './client';
import { errorText } from './errors';
import { isAllowedAdminPage, signInPageFor } from './signInPage';

describe('error text of an unsuccessful answer', () => {
  it.each([
    [404, '{"detail":"Not found."}', 'Not Found', 'Запись не найдена или недоступна в выбранном предприятии.'],
    [400, '["Первое", "Второе"]', 'Bad Request', 'Первое; Второе'],
    [400, '{"detail":"Количество больше остатка"}', '', 'Количество больше остатка'],
    [401, '{"detail":"Given token not valid"}', '', 'Сессия истекла. Войдите снова.'],
    [403, '{"detail":"Срок токена истёк"}', '', 'Сессия истекла. Войдите снова.'],
    [400, '{"detail":["a","b"]}', '', 'a; b'],
    [400, '{"name":["Обязательное поле."],"code":"duplicate"}', '', 'name: Обязательное поле.; code: duplicate'],
    [400, '{"count":3,"ok":true}', '', '{"count":3,"ok":true}'],
    [409, '"busy"', '', '"busy"'],
    [400, '[]', '', '[]'],
    [400, '{"detail":""}', '', '{"detail":""}'],
    [400, '{"items":[{"row":2}]}', '', 'items: {"row":2}'],
    [500, 'Plain failure', 'Internal Server Error', 'Plain failure'],
    [500, '<html><body>Server Error</body></html>', 'Internal Server Error', 'Internal Server Error'],
    [502, '<html>Bad gateway</html>', 'Bad Gateway', 'Бэкенд не ответил. Подождите секунду и обновите страницу.'],
    [504, '', '', 'Бэкенд не ответил. Подождите секунду и обновите страницу.'],
    [401, '', 'Unauthorized', 'Сессия истекла. Войдите снова.'],
    [418, 'x'.repeat(280), '', 'Ошибка 418'],
    [500, '', 'Internal Server Error', 'Internal Server Error'],
  ])('%i %s', (status, body, statusText, expected) => {
    expect(errorText(status, body, statusText)).toBe(expected);
  });
});

describe('address check of the installed client', () => {
  it.each([
    ['', false, 'Для установленного клиента не задан адрес API.'],
    ['   ', false, 'Для установленного клиента не задан адрес API.'],
    ['app.qorstudio.ru', false, 'Адрес API должен быть абсолютным URL.'],
    ['https://user:pw@app.qorstudio.ru', false, 'Адрес API не должен содержать учётные данные.'],
    ['https://app.qorstudio.ru/?a=1', false, 'Базовый адрес API не должен содержать параметры запроса или фрагмент.'],
    ['https://app.qorstudio.ru/#x', false, 'Базовый адрес API не должен содержать параметры запроса или фрагмент.'],
    ['ftp://app.qorstudio.ru', false, 'Адрес API должен использовать HTTPS.'],
    ['http://app.qorstudio.ru', false, 'HTTP разрешён только для явно включённого локального debug QA.'],
    ['http://127.0.0.1:8765', false, 'HTTP разрешён только для явно включённого локального debug QA.'],
    ['http://example.com', true, 'HTTP разрешён только для явно включённого локального debug QA.'],
  ])('refuses %j (local QA %s)', (address, localQa, text) => {
    expect(() => checkServiceAddress(address, localQa)).toThrow(text);
  });

  it.each([
    ['https://app.qorstudio.ru/', false, 'https://app.qorstudio.ru'],
    [' https://app.qorstudio.ru ', false, 'https://app.qorstudio.ru'],
    ['http://127.0.0.1:8765', true, 'http://127.0.0.1:8765'],
    ['http://localhost:3000/', true, 'http://localhost:3000'],
    ['http://[::1]:9000', true, 'http://[::1]:9000'],
  ])('accepts %j (local QA %s)', (address, localQa, accepted) => {
    expect(checkServiceAddress(address, localQa)).toBe(accepted);
  });
});

describe('query conventions', () => {
  it.each([
    ['/api/orders/', 5, '/api/orders/?organization=5'],
    ['/api/orders/?site=2', 5, '/api/orders/?site=2&organization=5'],
    ['/api/orders/', 0, '/api/orders/'],
    ['/api/orders/', null, '/api/orders/'],
  ])('withOrg(%s, %s)', (path, id, expected) => {
    expect(withOrg(path, id)).toBe(expected);
  });

  it('derives the organisation of a change from query, path, form and JSON body', () => {
    const form = new FormData();
    form.set('organization', '31');
    const leadingZero = new FormData();
    leadingZero.set('organization', '031');
    expect(requestOrganization('/api/x/?site=1&organization=8', '{"organization":3}')).toBe(8);
    expect(requestOrganization('/api/organizations/14/members/', null)).toBe(14);
    expect(requestOrganization('/api/files/', form)).toBe(31);
    expect(requestOrganization('/api/files/', leadingZero)).toBeNull();
    expect(requestOrganization('/api/x/', '{"organization":3}')).toBe(3);
    expect(requestOrganization('/api/x/', 'not json')).toBeNull();
  });
});

describe('sign-in page after the end of a session', () => {
  it.each([
    ['/login', '', null],
    ['/app/login/', '', null],
    ['/admin/users.html', '', '/cabinet.html?next=admin%2Fusers.html'],
    ['/admin/user.html', '?id=42', '/cabinet.html?next=admin%2Fuser.html%3Fid%3D42'],
    ['/admin/user.html', '?id=042', '/cabinet.html?next=admin.html'],
    ['/admin/users.html', '?id=1', '/cabinet.html?next=admin.html'],
    ['/admin/secret.html', '', '/cabinet.html?next=admin.html'],
    ['/x/admin.html', '', '/cabinet.html?next=admin.html'],
    ['/cabinet.html', '?next=admin%2Fmetrics.html', '/cabinet.html?next=admin%2Fmetrics.html'],
    ['/cabinet.html', '?next=https%3A%2F%2Fevil.example', '/cabinet.html?login=1'],
    ['/app', '', '/app/login'],
    ['/app/planning', '', '/app/login'],
    ['/planning', '?organization=3', '/login'],
  ])('%s%s', (path, search, expected) => {
    expect(signInPageFor(path, search)).toBe(expected);
  });

  it('allows a query only on the user page and only once', () => {
    expect(isAllowedAdminPage('admin/user.html?id=1234567890123456789')).toBe(true);
    expect(isAllowedAdminPage('admin/user.html?id=12345678901234567890')).toBe(false);
    expect(isAllowedAdminPage('admin/user.html?id=1?id=2')).toBe(false);
  });
});
