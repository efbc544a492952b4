import { describe, expect, it } from 'vitest';
import { asProfile, landingPath, passwordChangeClaim, type Membership } from './profile';

const member = (extra: Partial<Membership>): Membership => ({
  organization_id: 1,
  organization_name: 'Завод',
  capabilities: [],
  ...extra,
});

describe('landing page of a membership', () => {
  it.each([
    ['overview off with dashboard sites', member({ can_overview: false, dashboard_site_ids: [4], home_path: '/planning' }), '/'],
    ['overview off without dashboard sites', member({ can_overview: false, dashboard_site_ids: [], home_path: '/planning' }), '/planning'],
    ['home path', member({ home_path: '/floor' }), '/floor'],
    ['nothing', member({}), '/skills'],
    ['no membership', undefined, '/skills'],
  ])('%s', (_name, membership, expected) => {
    expect(landingPath(membership)).toBe(expected);
  });
});

describe('temporary-password claim of the access token', () => {
  const token = (payload: string) => `e30.${payload}.sig`;
  const encode = (value: object) => Buffer.from(JSON.stringify(value)).toString('base64url');
  it.each([
    ['true', token(encode({ password_change_required: true })), true],
    ['false', token(encode({ password_change_required: false, name: 'Ёж' })), false],
    ['absent', token(encode({ sub: 5 })), undefined],
    ['not a boolean', token(encode({ password_change_required: 'yes' })), undefined],
    ['unreadable', token('%%%'), undefined],
    ['opaque token', 'access-17', undefined],
  ])('%s', (_name, value, expected) => {
    expect(passwordChangeClaim(value)).toBe(expected);
  });
});

describe('profile answer', () => {
  it('refuses answers without a positive id or memberships list and drops malformed memberships', () => {
    expect(asProfile({ id: 0, username: 'a', memberships: [] })).toBeNull();
    expect(asProfile({ id: 1, username: 'a' })).toBeNull();
    const profile = asProfile({ id: 1, username: 'a', memberships: [{ organization_id: 2, capabilities: ['x', 3] }, { organization_id: -1 }] });
    expect(profile?.memberships).toEqual([{ organization_id: 2, organization_name: '2', capabilities: ['x'] }]);
    expect(profile?.display_name).toBe('a');
  });
});
