import { useAuth } from '../session/SessionProvider';

/** The work area until the work modules arrive. */
export function HomePlaceholder() {
  const auth = useAuth();
  const membership = auth.me?.memberships.find((m) => m.organization_id === auth.orgId);
  return (
    <section className="page">
      <p className="eyebrow">Рабочее пространство</p>
      <h1>Обзор производства</h1>
      <div className="card">
        <p>{auth.me?.display_name}</p>
        {membership && <p className="muted">{membership.organization_name}</p>}
      </div>
    </section>
  );
}
