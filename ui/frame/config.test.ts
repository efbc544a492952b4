import { afterEach, describe, expect, it } from 'vitest';
import { builtInServiceOrigin, setSettingsForTests } from './config';

function bridgeWithOrigin(serviceOrigin: string) {
  window.__QOR_DESKTOP__ = {
    invoke: async () => null,
    listen: async () => () => undefined,
    appVersion: async () => ({ name: 'QOR Studio', version: '1', identifier: 'x' }),
    serviceOrigin,
  };
}

afterEach(() => {
  delete window.__QOR_DESKTOP__;
  setSettingsForTests(null);
});

describe('service origin in effect', () => {
  it.each([
    ['local QA, loopback bridge origin', true, 'http://127.0.0.1:8765', 'http://127.0.0.1:8765'],
    ['local QA, IPv6 loopback', true, 'http://[::1]:9000/', 'http://[::1]:9000'],
    ['local QA, bridge origin not on loopback', true, 'http://10.0.0.5:8765', 'https://app.qorstudio.ru'],
    ['local QA, https bridge origin', true, 'https://127.0.0.1:8765', 'https://app.qorstudio.ru'],
    ['shipped build ignores the bridge origin', false, 'http://127.0.0.1:8765', 'https://app.qorstudio.ru'],
  ])('%s', (_name, localQa, bridgeOrigin, expected) => {
    setSettingsForTests({ serviceOrigin: 'https://app.qorstudio.ru/', localQa });
    bridgeWithOrigin(bridgeOrigin);
    expect(builtInServiceOrigin()).toBe(expected);
  });
});
