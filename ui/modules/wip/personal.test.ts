import { describe, expect, it } from 'vitest';
import { checkPersonalPage, needParam, PERSONAL_TEXT } from './personal';

const page = (extra: object) => ({ organization: 7, scope: 'own_recipient_only', unread_count: 1, results: [{ id: 1, organization: 7 }], ...extra });

describe('personal list pages', () => {
  it.each([
    ['another organisation', page({ organization: 8 }), PERSONAL_TEXT.contour],
    ['another scope', page({ scope: 'current_designated_schedule' }), PERSONAL_TEXT.contour],
    ['no results', page({ results: undefined }), PERSONAL_TEXT.contour],
    ['negative counter', page({ unread_count: -1 }), PERSONAL_TEXT.counter],
    ['fractional counter', page({ unread_count: 1.5 }), PERSONAL_TEXT.counter],
    ['missing counter', page({ unread_count: undefined }), PERSONAL_TEXT.counter],
    ['row of another organisation', page({ results: [{ id: 1, organization: 8 }] }), PERSONAL_TEXT.rows],
    ['row without a positive id', page({ results: [{ id: 0, organization: 7 }] }), PERSONAL_TEXT.rows],
  ])('refuses %s', (_name, p, text) => {
    expect(() => checkPersonalPage(p, 7, 'own_recipient_only')).toThrow(text);
  });

  it('accepts a consistent page; maintenance lists need no counter', () => {
    expect(checkPersonalPage(page({}), 7, 'own_recipient_only')).toBeTruthy();
    expect(checkPersonalPage(page({ scope: 'current_designated_maintenance', unread_count: undefined }), 7, 'current_designated_maintenance')).toBeTruthy();
  });

  it('takes the task key from 1 to 19 digits only', () => {
    expect([needParam('?need=42'), needParam('?need=1234567890123456789'), needParam('?need=12345678901234567890'), needParam('?need=4a'), needParam('?need=1&need=2')])
      .toEqual(['42', '1234567890123456789', null, null, null]);
  });
});
