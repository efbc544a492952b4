import { useState } from 'react';
import { Button } from '../../../frame/components/Button';
import type { RouteCard } from '../api';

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
