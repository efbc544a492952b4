import { useSearchParams } from 'react-router';
import { SiteChooser } from '../../../frame/scope/SiteChooser';
import { useSiteChoice } from '../../../frame/scope/useScope';
import { WorkArea } from '../../../frame/workArea/WorkArea';
import { FloorPage } from './FloorPage';
import { OrderCard } from './OrderPage';

/** The plant's orders: its board, or with "order" the card of one of its orders. */
export function PlantOrdersPage() {
  const choice = useSiteChoice('execution-planning');
  const [params] = useSearchParams();
  const order = params.get('order');
  if ('refused' in choice) return <div className="page"><SiteChooser choice={choice} /></div>;
  return (
    <>
      <SiteChooser choice={choice} />
      {order === null ? (
        <FloorPage site={choice.site} />
      ) : (
        <WorkArea step={13}>
          <OrderCard raw={order} site={choice.site} />
        </WorkArea>
      )}
    </>
  );
}
