import { Link } from 'react-router';
import type { ComponentOrder } from '../api';
import { orderLink } from '../board';
import { CARD_TEXT, statusLabel } from '../labels';

/** The orders made for this order's components: read only, each a link to its own card. */
export function ComponentOrders({ orders, site }: { orders: ComponentOrder[]; site: number | null }) {
  return (
    <section className="card" aria-label={CARD_TEXT.components}>
      <h2>{CARD_TEXT.components}</h2>
      <ul>
        {orders.map((o) => (
          <li key={o.id}>
            <Link to={orderLink(o.id, site)}>{`${o.number} · ${o.product_name}`}</Link>
            {` · ${o.qty} шт. · ${statusLabel(o.status)}`}
          </li>
        ))}
      </ul>
      <p className="caption">{CARD_TEXT.componentsNote}</p>
    </section>
  );
}
