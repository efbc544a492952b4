// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { contentSecurityPolicy, readBuildEnv } from './build-env';

describe('build settings', () => {
  it('writes the page policy with the service origin twice in connect-src', () => {
    expect(contentSecurityPolicy(readBuildEnv({ QOR_UI_SERVICE_ORIGIN: 'https://app.qorstudio.ru/' }))).toBe(
      "default-src 'self'; connect-src 'self' https://app.qorstudio.ru http://ipc.localhost https://app.qorstudio.ru; " +
        "img-src 'self' data: blob: https://app.qorstudio.ru; media-src 'self' https://app.qorstudio.ru; " +
        "style-src 'self' 'unsafe-inline'; script-src 'self'; font-src 'self'; object-src 'none'; frame-src 'self' blob:; " +
        "base-uri 'none'; form-action 'self'",
    );
  });

  it('opens loopback hosts on any port only in local QA builds', () => {
    const policy = contentSecurityPolicy(readBuildEnv({ QOR_UI_SERVICE_ORIGIN: '', QOR_UI_LOCAL_QA: '1' }));
    for (const directive of ['connect-src', 'img-src', 'media-src']) {
      const sources = policy.split('; ').find((d) => d.startsWith(directive))!;
      expect(sources).toContain('http://127.0.0.1:* http://localhost:* http://[::1]:*');
    }
    expect(contentSecurityPolicy(readBuildEnv({}))).not.toContain('127.0.0.1');
  });

  it.each([
    [{ QOR_UI_SERVICE_ORIGIN: 'http://127.0.0.1:8765' }, 'must be https'],
    [{ QOR_UI_SERVICE_ORIGIN: 'http://example.com', QOR_UI_LOCAL_QA: '1' }, 'must be https'],
    [{ QOR_UI_SERVICE_ORIGIN: 'https://app.qorstudio.ru/api' }, 'bare origin'],
    [{ QOR_UI_SERVICE_ORIGIN: 'app.qorstudio.ru' }, 'not an absolute URL'],
  ])('refuses %j', (env, text) => {
    expect(() => readBuildEnv(env)).toThrow(text);
  });

  it('accepts a loopback http origin in local QA builds', () => {
    expect(readBuildEnv({ QOR_UI_SERVICE_ORIGIN: 'http://127.0.0.1:8765/', QOR_UI_LOCAL_QA: '1' })).toEqual({
      serviceOrigin: 'http://127.0.0.1:8765',
      localQa: true,
    });
  });
});
