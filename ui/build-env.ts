// Build-time settings of the UI, read from the environment of `vite build`.
//
// QOR_UI_SERVICE_ORIGIN: the service origin (empty: the page's own origin, for the
//   plain-browser build that the service serves itself).
// QOR_UI_LOCAL_QA: "1" allows plain HTTP to loopback hosts only (never in shipped builds).
// QOR_UI_TEST_PAGES: "1" adds the pages that end-to-end tests drive (never in shipped builds);
//   such a build goes to dist-test/, so it can never take the place of the shipped dist/.

/** The origin over which the desktop shell carries its commands. */
export const IPC_ORIGIN = 'http://ipc.localhost';

const LOOPBACK_SOURCES = ['http://127.0.0.1:*', 'http://localhost:*', 'http://[::1]:*'];

export interface BuildEnv {
  serviceOrigin: string;
  localQa: boolean;
}

export function readBuildEnv(env: Record<string, string | undefined>): BuildEnv {
  const raw = (env.QOR_UI_SERVICE_ORIGIN ?? '').trim();
  const localQa = env.QOR_UI_LOCAL_QA === '1';
  if (raw === '') return { serviceOrigin: '', localQa };
  let url: URL;
  try {
    url = new URL(raw);
  } catch {
    throw new Error(`QOR_UI_SERVICE_ORIGIN is not an absolute URL: ${raw}`);
  }
  const loopback = ['localhost', '127.0.0.1', '[::1]'].includes(url.hostname);
  if (url.protocol !== 'https:' && !(localQa && url.protocol === 'http:' && loopback)) {
    throw new Error('QOR_UI_SERVICE_ORIGIN must be https (http only to a loopback host with QOR_UI_LOCAL_QA=1)');
  }
  if (url.username || url.password || url.search || url.hash || (url.pathname !== '/' && url.pathname !== '')) {
    throw new Error('QOR_UI_SERVICE_ORIGIN must be a bare origin');
  }
  return { serviceOrigin: url.origin, localQa };
}

/** Whether this build carries the test-only pages. */
export function testPagesEnabled(env: Record<string, string | undefined>): boolean {
  return env.QOR_UI_TEST_PAGES === '1';
}

/** The page's own content-security policy, directives in their fixed order. */
export function contentSecurityPolicy({ serviceOrigin, localQa }: BuildEnv): string {
  const service = serviceOrigin ? [serviceOrigin] : [];
  const loopback = localQa ? LOOPBACK_SOURCES : [];
  const directive = (name: string, sources: string[]) => [name, ...sources].join(' ');
  return [
    directive('default-src', ["'self'"]),
    directive('connect-src', ["'self'", ...service, IPC_ORIGIN, ...service, ...loopback]),
    directive('img-src', ["'self'", 'data:', 'blob:', ...service, ...loopback]),
    directive('media-src', ["'self'", ...service, ...loopback]),
    directive('style-src', ["'self'", "'unsafe-inline'"]),
    directive('script-src', ["'self'"]),
    directive('font-src', ["'self'"]),
    directive('object-src', ["'none'"]),
    directive('frame-src', ["'self'", 'blob:']),
    directive('base-uri', ["'none'"]),
    directive('form-action', ["'self'"]),
  ].join('; ');
}
