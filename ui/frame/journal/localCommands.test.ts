import { afterEach, describe, expect, it } from 'vitest';
import { eraseLocalEntries } from './localCommands';

const KEYS = [
  'qor_offline_queue:7:main',
  'qor_offline_quarantine:7:main',
  'qor-worker-mobile:7:tasks',
  'qor-mobile-mode:7:',
  'qor_offline_queue:77:main',
  'qor_stock_intent:7:v1:',
  'qor-design-theme',
];

afterEach(() => window.localStorage.clear());

describe('erasing a user\'s local entries', () => {
  it.each([
    ['sign-out or account switch', { queue: true, quarantine: true, mobileMode: true }, ['qor_offline_queue:77:main', 'qor_stock_intent:7:v1:', 'qor-design-theme']],
    ['end of session', { queue: false, quarantine: false, mobileMode: true }, ['qor_offline_queue:7:main', 'qor_offline_quarantine:7:main', 'qor_offline_queue:77:main', 'qor_stock_intent:7:v1:', 'qor-design-theme']],
  ])('%s', (_name, scope, kept) => {
    KEYS.forEach((key) => window.localStorage.setItem(key, 'x'));
    eraseLocalEntries(7, scope);
    const left = Array.from({ length: window.localStorage.length }, (_, i) => window.localStorage.key(i)).sort();
    expect(left).toEqual([...kept].sort());
  });
});
