import { useMemo } from 'react';
import { useLocation } from 'react-router';
import { currentMembership, type Membership } from '../session/profile';
import { useAuth } from '../session/SessionProvider';
import { layoutCapabilities } from './scope';
import { chooseSite, chooserSites, type SiteChoice, type SitePurpose } from './site';

/** The membership of the current organisation. */
export function useMembership(): Membership | undefined {
  const { me, orgId } = useAuth();
  return useMemo(() => currentMembership(me, orgId), [me, orgId]);
}

/** The capability set of the current membership as the main layout sees it. */
export function useCapabilities(): Set<string> {
  const membership = useMembership();
  return useMemo(() => layoutCapabilities(membership), [membership]);
}

/** The plant of the screen from its "site" query, checked against the sites of a purpose. */
export function useSiteChoice(purpose: SitePurpose = 'catalog'): SiteChoice {
  const membership = useMembership();
  const { search } = useLocation();
  return useMemo(() => chooseSite(search, chooserSites(membership, purpose)), [membership, search, purpose]);
}
