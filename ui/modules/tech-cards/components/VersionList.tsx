import { useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { ruDecimal } from '../format';
import { PAGE } from '../texts';
import { STATUS_LABEL, type Card, type CardStatus, type Product } from '../types';

const PAGE_SIZE = 25;

export function VersionList({ product, cards, selected, onOpen }: { product: Product; cards: Card[]; selected: number | null; onOpen(id: number): void }) {
  const [status, setStatus] = useState<CardStatus | ''>('');
  const [page, setPage] = useState(1);
  const shown = cards.filter((c) => status === '' || c.status === status);
  const pages = Math.max(1, Math.ceil(shown.length / PAGE_SIZE));
  const slice = shown.slice((page - 1) * PAGE_SIZE, page * PAGE_SIZE);
  return (
    <>
      <h3>{`Техкарты: ${product.name}`}</h3>
      <label className="field"><span>{PAGE.statusFilter}</span>
        <select value={status} onChange={(e) => { setStatus(e.target.value as CardStatus | ''); setPage(1); }}>
          <option value="">{PAGE.allStatuses}</option>
          {(Object.keys(STATUS_LABEL) as CardStatus[]).map((s) => <option key={s} value={s}>{STATUS_LABEL[s]}</option>)}
        </select>
      </label>
      {cards.length === 0 && <p className="tc-muted">{PAGE.noCard}</p>}
      {cards.length > 0 && shown.length === 0 && <p className="tc-muted">{PAGE.noStatus}</p>}
      <ul className="tc-list">
        {slice.map((c) => (
          <li key={c.id}>
            <Button variant="ghost" aria-current={selected === c.id} onClick={() => onOpen(c.id)}>
              <strong>{`${c.code} · v${c.version}`}</strong> {STATUS_LABEL[c.status]}
              <div className="tc-muted">{`${c.product_name} · 1 шт: ${ruDecimal(c.estimate_1)} мин · 100 шт: ${ruDecimal(c.estimate_100)} мин`}</div>
            </Button>
          </li>
        ))}
      </ul>
      {pages > 1 && (
        <div className="tc-pager">
          <Button variant="ghost" disabled={page <= 1} onClick={() => setPage(page - 1)}>{PAGE.back}</Button>
          <span className="tc-muted">{`${page} / ${pages}`}</span>
          <Button variant="ghost" disabled={page >= pages} onClick={() => setPage(page + 1)}>{PAGE.next}</Button>
        </div>
      )}
    </>
  );
}
