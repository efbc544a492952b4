// The signed-in user's profile as read from "/api/me/" (the members the frame relies on).

export interface Membership {
  organization_id: number;
  organization_name: string;
  capabilities: string[];
  home_path?: string | null;
  can_overview?: boolean;
  dashboard_site_ids?: number[];
  [member: string]: unknown;
}

export interface Profile {
  id: number;
  username: string;
  display_name: string;
  memberships: Membership[];
  [member: string]: unknown;
}

function isPositiveInteger(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value > 0;
}

export function asProfile(value: unknown): Profile | null {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  if (!isPositiveInteger(record.id) || typeof record.username !== 'string') return null;
  if (!Array.isArray(record.memberships)) return null;
  const memberships = record.memberships.filter(
    (m): m is Membership =>
      m !== null && typeof m === 'object' && isPositiveInteger((m as Membership).organization_id),
  );
  return {
    ...record,
    id: record.id,
    username: record.username,
    display_name: typeof record.display_name === 'string' ? record.display_name : record.username,
    memberships: memberships.map((m) => ({
      ...m,
      organization_name: typeof m.organization_name === 'string' ? m.organization_name : String(m.organization_id),
      capabilities: Array.isArray(m.capabilities) ? m.capabilities.filter((c): c is string => typeof c === 'string') : [],
    })),
  };
}

/** Where a membership lands after sign-in (site lists cleaned first). */
export { landingPath } from '../scope/scope';

export function currentMembership(profile: Profile | null, orgId: number | null): Membership | undefined {
  if (!profile) return undefined;
  return profile.memberships.find((m) => m.organization_id === orgId) ?? profile.memberships[0];
}

/** The `password_change_required` claim of an access token: true, false or undefined when absent or unreadable. */
export function passwordChangeClaim(token: string): boolean | undefined {
  const payload = token.split('.')[1];
  if (!payload) return undefined;
  try {
    const base64 = payload.replace(/-/g, '+').replace(/_/g, '/');
    const binary = atob(base64 + '='.repeat((4 - (base64.length % 4)) % 4));
    const bytes = Uint8Array.from(binary, (ch) => ch.charCodeAt(0));
    const claims: unknown = JSON.parse(new TextDecoder().decode(bytes));
    if (claims === null || typeof claims !== 'object') return undefined;
    const claim = (claims as Record<string, unknown>).password_change_required;
    return typeof claim === 'boolean' ? claim : undefined;
  } catch {
    return undefined;
  }
}
