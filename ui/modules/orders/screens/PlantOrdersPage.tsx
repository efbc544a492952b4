import { useState } from 'react';
import { Link, useSearchParams } from 'react-router';
import { SiteChooser } from '../../../frame/scope/SiteChooser';
import { purposeSites } from '../../../frame/scope/scope';
import { useMembership, useSiteChoice } from '../../../frame/scope/useScope';
import { useAuth } from '../../../frame/session/SessionProvider';
import { WorkArea } from '../../../frame/workArea/WorkArea';
import { orderLink } from '../board';
import { CreateOrderButton } from '../create/CreateOrderButton';
import { FloorPage } from './FloorPage';
import { OrderCard } from './OrderPage';

/** The plant's orders: its board, or with "order" the card of one of its orders. */
export function PlantOrdersPage() {
  const choice = useSiteChoice('execution-planning');
  const membership = useMembership();
  const { orgId } = useAuth();
  const [params] = useSearchParams();
  const [created, setCreated] = useState<{ site: number; ids: number[] } | null>(null);
  const [round, setRound] = useState(0);
  const order = params.get('order');
  if ('refused' in choice) return <div className="page"><SiteChooser choice={choice} /></div>;
  // New orders come from the plant's planning context: planners of the plant who may create orders there.
  const site = choice.site;
  const mayCreate = orgId !== null && purposeSites(membership, 'planning').includes(site)
    && (purposeSites(membership, 'planning', 'planning.manage').includes(site) || purposeSites(membership, 'execution', 'execution.manage').includes(site));
  return (
    <>
      <SiteChooser choice={choice} />
      {order === null ? (
        <>
          {mayCreate && (
            <WorkArea step={13}>
              <div className="page orders-create-bar">
                <CreateOrderButton organization={orgId} plant={site} onCreated={(ids) => { setCreated({ site, ids }); setRound((n) => n + 1); }} />
                {created?.site === site && (
                  <p role="status">
                    {`Создано строк заказов: ${created.ids.length}. `}
                    {created.ids.map((id) => <Link key={id} to={orderLink(id, site)}>{`Заказ №${id} `}</Link>)}
                  </p>
                )}
              </div>
            </WorkArea>
          )}
          <FloorPage key={round} site={site} />
        </>
      ) : (
        <WorkArea step={13}>
          <OrderCard raw={order} site={site} />
        </WorkArea>
      )}
    </>
  );
}
