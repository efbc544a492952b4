// Check of the service address that an installed client sends its requests to.

const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]']);

export const ADDRESS_TEXT = {
  empty: 'Для установленного клиента не задан адрес API.',
  notAbsolute: 'Адрес API должен быть абсолютным URL.',
  credentials: 'Адрес API не должен содержать учётные данные.',
  queryOrFragment: 'Базовый адрес API не должен содержать параметры запроса или фрагмент.',
  notHttps: 'Адрес API должен использовать HTTPS.',
  httpRefused: 'HTTP разрешён только для явно включённого локального debug QA.',
} as const;

/** Returns the accepted address without a trailing slash, or throws with the reason. */
export function checkServiceAddress(raw: string, localQa: boolean): string {
  const value = raw.trim();
  if (value === '') throw new Error(ADDRESS_TEXT.empty);
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error(ADDRESS_TEXT.notAbsolute);
  }
  if (url.username !== '' || url.password !== '') throw new Error(ADDRESS_TEXT.credentials);
  if (url.search !== '' || url.hash !== '' || value.includes('?') || value.includes('#')) {
    throw new Error(ADDRESS_TEXT.queryOrFragment);
  }
  const accepted = value.replace(/\/+$/, '');
  if (url.protocol === 'https:') return accepted;
  if (url.protocol !== 'http:') throw new Error(ADDRESS_TEXT.notHttps);
  if (localQa && LOOPBACK_HOSTS.has(url.hostname)) return accepted;
  throw new Error(ADDRESS_TEXT.httpRefused);
}
