// The organisation and the signed-in user as this module's screens use them.
import { useAuth } from '../../frame/session/SessionProvider';

export interface WorkScope {
  actor: number;
  organization: number;
}

/** The current user and organisation, or null before both are known. */
export function useWorkScope(): WorkScope | null {
  const { me, orgId } = useAuth();
  if (!me || orgId === null) return null;
  return { actor: me.id, organization: orgId };
}
