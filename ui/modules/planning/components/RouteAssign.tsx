import { useState } from 'react';
import { Button } from '../../../frame/components/Button';
import type { Order, RouteCard } from '../api';

/** The routes a scenario order may take: published cards of its product kept by its plant or by the organisation. */
export const routeChoices = (cards: RouteCard[], order: Pick<Order, 'product' | 'site'>): RouteCard[] =>
  cards.filter((c) => c.product === order.product && c.status === 'published' && (c.site == null || c.site === order.site));

/** The route of a scenario order: one of its product's published cards. */
export function RouteAssign({ cards, busy, onAssign }: { cards: RouteCard[]; busy: boolean; onAssign(card: number): void }) {
  const [card, setCard] = useState('');
  return (
    <div className="row">
      <select aria-label="Выберите опубликованный маршрут" value={card} onChange={(e) => setCard(e.target.value)}>
        <option value="">Выберите опубликованный маршрут</option>
        {cards.map((c) => <option key={c.id} value={c.id}>{c.code} · v{c.version}</option>)}
      </select>
      <Button disabled={busy || card === ''} onClick={() => onAssign(Number(card))}>Назначить маршрут</Button>
    </div>
  );
}
