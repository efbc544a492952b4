import { useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { Field } from '../../../frame/components/Field';
import { Notice } from '../../../frame/components/Notice';
import { useFormReport } from '../../../frame/workArea/WorkArea';
import { readCards, type Scope } from '../api';
import { createCard, creationBlocked, listCreations } from '../creation';
import { nextVersion } from '../hashes';
import { CREATE } from '../texts';
import type { Card, Product } from '../types';

interface Props {
  actor: number;
  scope: Scope;
  products: Product[];
  product: Product | null;
  onCreated(card: Card): void;
  onUnknown(): void;
}

export function CreateCardForm({ actor, scope, products, product, onCreated, onUnknown }: Props) {
  const [productId, setProductId] = useState<number | null>(product?.id ?? null);
  const [code, setCode] = useState('');
  const [name, setName] = useState(product?.name ?? '');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const offered = products.filter((p) => p.supply_type !== 'buy');
  useFormReport({ dirty: code.trim() !== '', canSave: true, pending: busy });

  const submit = async () => {
    const trimmed = code.trim();
    if (productId === null || trimmed === '' || name.trim() === '') return setMessage(CREATE.missing);
    const blocked = creationBlocked(listCreations(actor, scope.organization), trimmed);
    if (blocked) return setMessage(blocked);
    setBusy(true);
    setMessage(null);
    try {
      const loaded = await readCards(scope, { code: trimmed });
      const body = {
        organization: scope.organization, product: productId, code: trimmed, name, version: nextVersion(loaded, trimmed),
        is_active: true as const, notes: '' as const, ...(scope.site !== null ? { site: scope.site } : {}),
      };
      const outcome = await createCard(actor, scope, body);
      if (outcome.state === 'created') return onCreated(outcome.card);
      setMessage(outcome.text);
      if (outcome.state === 'unknown') onUnknown();
    } catch (error) {
      setMessage(error instanceof Error ? error.message : String(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="tc-card" aria-label={product ? CREATE.forProduct(product.name) : CREATE.button}>
      <h3>{product ? CREATE.forProduct(product.name) : CREATE.button}</h3>
      <div className="tc-form">
        <label className="field"><span>{CREATE.product}</span>
          <select value={String(productId ?? '')} onChange={(e) => setProductId(e.target.value ? Number(e.target.value) : null)}>
            <option value="">—</option>
            {offered.map((p) => <option key={p.id} value={p.id}>{`${p.code} · ${p.name}`}</option>)}
          </select>
        </label>
        <Field label={CREATE.code} maxLength={64} value={code} onChange={(e) => setCode(e.target.value)} />
        <Field label={CREATE.name} maxLength={255} value={name} onChange={(e) => setName(e.target.value)} />
      </div>
      {message && <Notice kind="refusal">{message}</Notice>}
      <div><Button variant="primary" busy={busy} busyText="Создаём…" onClick={() => void submit()}>{CREATE.submit}</Button></div>
    </section>
  );
}
