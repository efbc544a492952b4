// Reads and writes of the order creation dialog: products, cards and plants to choose from, and one order line.

import { api, withOrg } from '../../../frame/api/client';
import { apiList } from '../../../frame/api/list';
import type { CardChoice, LineBody, ProductChoice } from './lines';
import { CREATE_TEXT } from './texts';

export interface Choices {
  products: ProductChoice[];
  cards: CardChoice[];
  sites: { id: number; name: string }[];
}

const inPlant = (path: string, org: number, site: number) => withOrg(`${path}${path.includes('?') ? '&' : '?'}site=${site}`, org);

type RawCard = CardChoice & { product_id?: number; card_site?: number | null; organization?: number };

/** The organisation's products, cards and plants; for a plant, what its planning context offers. */
export async function readChoices(org: number, site: number | null): Promise<Choices> {
  if (site === null) {
    const [products, cards, sites] = await Promise.all([
      apiList<ProductChoice>(withOrg('/api/products/', org)),
      apiList<RawCard>(withOrg('/api/tech-cards/', org)),
      apiList<{ id: number; name: string }>(withOrg('/api/sites/', org)),
    ]);
    return { products, cards: cards.map((c) => ({ ...c, product: c.product ?? c.product_id ?? 0, site: c.site ?? null })), sites };
  }
  const [products, cards] = await Promise.all([
    apiList<ProductChoice & { organization?: number; site?: number }>(inPlant('/api/plans/site-context/?resource=products', org, site)),
    apiList<RawCard>(inPlant('/api/plans/site-context/?resource=tech_cards', org, site)),
  ]);
  // Every row must answer for this plant; its context names the card's own plant in `card_site`.
  const own = (r: { organization?: unknown; site?: unknown }) => r.organization === org && r.site === site;
  if (!products.every(own) || !cards.every(own)) throw new Error(CREATE_TEXT.foreignLists);
  return { products, cards: cards.map((c) => ({ ...c, site: c.card_site ?? null })), sites: [] };
}

export function postLine(body: LineBody, plant: boolean): Promise<unknown> {
  const path = plant && body.site !== undefined ? inPlant('/api/orders/', body.organization, body.site) : withOrg('/api/orders/', body.organization);
  return api(path, { method: 'POST', body: JSON.stringify(body), expectedStatus: 201 });
}

export const readCreated = (org: number, site: number, id: number): Promise<unknown> =>
  api(inPlant(`/api/orders/${id}/`, org, site), { expectedStatus: 200 });
