import { useCallback, useEffect, useState, type FormEvent } from 'react';
import { Button } from '../../../frame/components/Button';
import { Field } from '../../../frame/components/Field';
import { Notice } from '../../../frame/components/Notice';
import { useFormReport } from '../../../frame/workArea/WorkArea';
import { readFinishedLots, readReturnCandidates, type LotCandidate } from '../api';
import { qtyText } from '../format';
import type { StockOutcome } from '../journal';
import { MOVEMENT_KINDS, POSTING_KINDS, type Bin, type Movement, type Order, type PostingKind, type StockItem, type Supplier, type Warehouse } from '../types';
import { leafBins } from './HoldsSection';
import { SelectField } from './SelectField';
import { ItemSelect } from './ItemSelect';

export const POSTING_TEXT = {
  notConfirmed: 'Ответ складской операции не подтверждён. Обновите журнал перед повторной попыткой.',
  confirmed: 'Операция подтверждена.',
  notReread: 'Данные не обновились. Обновите журнал отдельно; повторять проведение не нужно.',
} as const;

export interface PostingFormProps {
  organization: number;
  warehouses: Warehouse[];
  items: StockItem[];
  bins: Bin[];
  suppliers: Supplier[];
  orders: Order[];
  enabled: boolean;
  submit(body: Record<string, unknown>): Promise<StockOutcome>;
  /** Re-reads the page after a confirmed posting; false when the re-read failed. */
  reread(): Promise<boolean>;
}

type Lots = { state: 'idle' } | { state: 'loading' } | { state: 'error'; message: string } | { state: 'ready'; lots: LotCandidate[] };

export function PostingForm(p: PostingFormProps) {
  const [key, setKey] = useState(() => crypto.randomUUID());
  const [warehouse, setWarehouse] = useState('');
  const [item, setItem] = useState('');
  const [kind, setKind] = useState<PostingKind>('receipt');
  const [bin, setBin] = useState('');
  const [qty, setQty] = useState('');
  const [reference, setReference] = useState('');
  const [supplier, setSupplier] = useState('');
  const [order, setOrder] = useState('');
  const [issue, setIssue] = useState('');
  const [lot, setLot] = useState('');
  const [issues, setIssues] = useState<Movement[] | null>(null);
  const [issuesFailed, setIssuesFailed] = useState(false);
  const [lots, setLots] = useState<Lots>({ state: 'idle' });
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ kind: 'info' | 'refusal'; text: string } | null>(null);

  useFormReport({ dirty: qty.trim() !== '' || reference.trim() !== '', canSave: p.enabled && !busy, pending: busy });

  const wh = p.warehouses.find((w) => w.id === Number(warehouse));
  const clearDependents = () => {
    setBin('');
    setSupplier('');
    setOrder('');
    setIssue('');
    setLot('');
  };

  const loadLots = useCallback(async () => {
    if (kind !== 'finished_receipt' || !warehouse || !item) return setLots({ state: 'idle' });
    setLots({ state: 'loading' });
    try {
      setLots({ state: 'ready', lots: await readFinishedLots(p.organization, Number(warehouse), Number(item)) });
    } catch (error) {
      setLots({ state: 'error', message: error instanceof Error ? error.message : String(error) });
    }
  }, [kind, warehouse, item, p.organization]);
  useEffect(() => void loadLots(), [loadLots]);

  useEffect(() => {
    setIssues(null);
    setIssuesFailed(false);
    if (kind !== 'return' || !item || !order) return;
    let live = true;
    readReturnCandidates(p.organization, Number(item), Number(order)).then(
      (rows) => live && setIssues(rows),
      () => live && setIssuesFailed(true),
    );
    return () => {
      live = false;
    };
  }, [kind, item, order, p.organization]);

  const chosenLot = lots.state === 'ready' ? lots.lots.find((l) => l.id === Number(lot)) : undefined;
  const orderText = chosenLot ? chosenLot.order_number : 'Определится по выбранной партии';

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!p.enabled || !wh) return;
    const body: Record<string, unknown> = {
      organization: p.organization,
      warehouse: wh.id,
      item: Number(item),
      qty: qty.trim(),
      reference: reference.trim(),
      idempotency_key: key,
      kind,
      bin: bin === '' ? null : Number(bin),
      supplier_ref: kind === 'receipt' && supplier !== '' ? supplier : null,
    };
    if (kind === 'finished_receipt') {
      if (chosenLot) {
        body.order = chosenLot.order;
        body.production_lot = chosenLot.id;
      }
    } else if (order !== '') body.order = Number(order);
    if (kind === 'return' && issue !== '') body.source_issue = Number(issue);
    setBusy(true);
    setMessage(null);
    const outcome = await p.submit(body);
    setBusy(false);
    if (outcome.state === 'refused') {
      setMessage({ kind: 'refusal', text: outcome.text });
      // A refused finished receipt usually means the lot changed meanwhile: start again from fresh lots.
      if (kind === 'finished_receipt') {
        setOrder('');
        setLot('');
        void loadLots();
      }
      return;
    }
    if (outcome.state === 'uncertain') return setMessage({ kind: 'refusal', text: outcome.text });
    const a = outcome.answer as Record<string, unknown>;
    const matches = typeof a?.id === 'number' && a.id > 0 && a.organization === body.organization && a.warehouse === body.warehouse && a.item === body.item && a.bin === body.bin;
    if (!matches) return setMessage({ kind: 'refusal', text: POSTING_TEXT.notConfirmed });
    setKey(crypto.randomUUID());
    setQty('');
    setReference('');
    setLot('');
    setMessage({ kind: 'info', text: POSTING_TEXT.confirmed });
    if (!(await p.reread())) setMessage({ kind: 'refusal', text: POSTING_TEXT.notReread });
  };

  const plantOrders = p.orders.filter((o) => !wh || o.site === wh.site);
  const orderRequired = kind === 'issue' || kind === 'return';
  return (
    <section className="card materials-section" aria-labelledby="posting-form">
      <h2 id="posting-form">Провести складскую операцию</h2>
      <form className="posting-form" onSubmit={(e) => void submit(e)}>
        <SelectField label="Склад" required value={warehouse} disabled={!p.enabled} onChange={(e) => { setWarehouse(e.target.value); clearDependents(); }}>
            <option value="" />
            {p.warehouses.map((w) => <option key={w.id} value={w.id}>{w.name}</option>)}
          </SelectField>
        <ItemSelect
          label="Номенклатура"
          required
          items={p.items.filter((i) => i.is_active && (!wh || i.site === null || i.site === wh.site))}
          value={item}
          disabled={!p.enabled}
          onChange={(v) => { setItem(v); clearDependents(); }}
        />
        <SelectField label="Операция" value={kind} disabled={!p.enabled} onChange={(e) => { setKind(e.target.value as PostingKind); clearDependents(); }}>
            {POSTING_KINDS.map((k) => <option key={k} value={k}>{MOVEMENT_KINDS[k]}</option>)}
          </SelectField>
        <SelectField label="Место хранения" value={bin} disabled={!p.enabled} onChange={(e) => setBin(e.target.value)}>
            <option value="">Без адреса — неадресованный остаток</option>
            {wh && leafBins(p.bins, wh.id).map((b) => <option key={b.id} value={b.id}>{b.code} · {b.name}</option>)}
          </SelectField>
        {kind === 'receipt' && (
          <SelectField label="Поставщик (необязательно)" value={supplier} disabled={!p.enabled} onChange={(e) => setSupplier(e.target.value)}>
              <option value="" />
              {p.suppliers.filter((s) => s.is_active).map((s) => <option key={s.id} value={s.id}>{s.name}</option>)}
            </SelectField>
        )}
        {kind === 'finished_receipt' ? (
          <>
            <SelectField label="Партия после ОТК" required value={lot} disabled={!p.enabled || lots.state !== 'ready'} onChange={(e) => setLot(e.target.value)}>
                <option value="" />
                {lots.state === 'ready' && lots.lots.map((l) => (
                  <option key={l.id} value={l.id}>{l.order_number} · {l.lot_code} · доступно {qtyText(l.remaining_qty)} {l.unit}</option>
                ))}
              </SelectField>
            {lots.state === 'loading' && <p className="caption">Загружаем остаток принятых партий…</p>}
            {lots.state === 'ready' && lots.lots.length === 0 && <p className="caption">Для этой складской позиции нет принятого остатка последней операции.</p>}
            {lots.state === 'error' && (
              <Notice kind="refusal" actions={<Button onClick={() => void loadLots()}>Повторить список партий</Button>}>
                Не удалось загрузить партии: {lots.message}
              </Notice>
            )}
            <Field label="Производственный заказ" readOnly value={orderText} />
          </>
        ) : (
          <SelectField label="Производственный заказ" required={orderRequired} value={order} disabled={!p.enabled} onChange={(e) => { setOrder(e.target.value); setIssue(''); }}>
              <option value="">Без заказа</option>
              {plantOrders.map((o) => <option key={o.id} value={o.id}>{o.number}</option>)}
            </SelectField>
        )}
        {kind === 'return' && (
          <>
            <SelectField label="Исходная выдача" required={order !== ''} value={issue} disabled={!p.enabled || issuesFailed} onChange={(e) => setIssue(e.target.value)}>
                <option value="" />
                {(issues ?? []).map((m) => <option key={m.id} value={m.id}>Выдача №{m.id} · {qtyText(m.qty)} · {m.reference}</option>)}
              </SelectField>
            {issuesFailed
              ? <p className="field-error" role="alert">Не удалось получить исходные выдачи. Обновите список перед возвратом.</p>
              : <p className="caption">Выберите точную выдачу: это сохраняет связь возврата с последующим фактическим потреблением.</p>}
          </>
        )}
        <Field label="Количество" type="number" step="0.001" min="0.001" required disabled={!p.enabled} value={qty} onChange={(e) => setQty(e.target.value)} />
        <Field label="Основание / документ" disabled={!p.enabled} value={reference} onChange={(e) => setReference(e.target.value)} />
        <Button type="submit" variant="primary" disabled={!p.enabled} busy={busy} busyText="Проведение…">Провести</Button>
      </form>
      {message && <Notice kind={message.kind}>{message.text}</Notice>}
      <p className="caption">Операции сохраняются в журнале. Для исправления оформляется отдельное движение.</p>
    </section>
  );
}
