import { useState, type FormEvent } from 'react';
import { Button } from '../../../frame/components/Button';
import { Field } from '../../../frame/components/Field';
import { useFormReport } from '../../../frame/workArea/WorkArea';
import { compareQty, qtyText } from '../format';
import type { Bin, Hold, StockItem, Warehouse } from '../types';
import { SelectField } from './SelectField';
import { ItemSelect } from './ItemSelect';

export interface HoldActions {
  create(f: { warehouse: number; item: number; qty: string; reason: string; source: string }): Promise<boolean>;
  decide(hold: Hold, decision: 'release' | 'reject', reason: string): Promise<boolean>;
  dispose(hold: Hold, f: { qty: string; bin: number | null; reason: string }): Promise<boolean>;
}

export function holdLine(h: Hold): [string, string] {
  let second = `${h.warehouse_name} · ${h.reason}`;
  if (h.source) second += ` · ${h.source}`;
  if (h.decision_reason) second += ` · решение: ${h.decision_reason}`;
  if (compareQty(h.disposed_qty, '0') > 0) second += ` · disposition: ${qtyText(h.disposed_qty)}`;
  return [`${h.status_label} · ${h.item_name} · ${qtyText(h.qty)}`, second];
}

export function leafBins(bins: Bin[], warehouse: number): Bin[] {
  const parents = new Set(bins.map((b) => b.parent).filter((p): p is number => p !== null));
  return bins.filter((b) => b.warehouse === warehouse && b.is_active && !parents.has(b.id));
}

function CreateHold({ warehouses, items, actions }: { warehouses: Warehouse[]; items: StockItem[]; actions: HoldActions }) {
  const [warehouse, setWarehouse] = useState('');
  const [item, setItem] = useState('');
  const [qty, setQty] = useState('');
  const [reason, setReason] = useState('');
  const [source, setSource] = useState('');
  const [busy, setBusy] = useState(false);
  useFormReport({ dirty: qty.trim() !== '' || reason.trim() !== '' || source.trim() !== '', canSave: !busy, pending: busy });
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    const ok = await actions.create({ warehouse: Number(warehouse), item: Number(item), qty: qty.trim(), reason: reason.trim(), source: source.trim() });
    setBusy(false);
    if (ok) {
      setQty('');
      setReason('');
      setSource('');
    }
  };
  return (
    <form className="hold-create" onSubmit={(e) => void submit(e)}>
      <h3>Поставить на контроль</h3>
      <SelectField label="Склад" required value={warehouse} onChange={(e) => setWarehouse(e.target.value)}>
          <option value="" />
          {warehouses.map((w) => <option key={w.id} value={w.id}>{w.name}</option>)}
        </SelectField>
      <ItemSelect label="Материал" required items={items.filter((i) => i.is_active)} value={item} onChange={setItem} />
      <Field label="Количество" type="number" step="0.001" min="0.001" required value={qty} onChange={(e) => setQty(e.target.value)} />
      <Field label="Причина" required value={reason} onChange={(e) => setReason(e.target.value)} />
      <Field label="Источник / партия" value={source} onChange={(e) => setSource(e.target.value)} />
      <Button type="submit" variant="primary" busy={busy}>Поставить на контроль</Button>
    </form>
  );
}

function HoldCard({ hold, bins, actions }: { hold: Hold; bins: Bin[]; actions: HoldActions }) {
  const [reason, setReason] = useState('');
  const [qty, setQty] = useState('');
  const [bin, setBin] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  useFormReport({ dirty: reason.trim() !== '' || qty.trim() !== '', canSave: !busy, pending: busy });
  const [first, second] = holdLine(hold);
  const decidable = hold.status === 'quarantine' || hold.status === 'blocked';
  const open = decidable || hold.status === 'rejected';
  const disposable = hold.status === 'rejected' && compareQty(hold.disposed_qty, hold.qty) < 0;
  const run = async (action: () => Promise<boolean>) => {
    setBusy(true);
    const ok = await action();
    setBusy(false);
    if (ok) {
      setReason('');
      setQty('');
    }
  };
  const decide = (decision: 'release' | 'reject') => {
    if (reason.trim() === '') return setError('Укажите основание решения ОТК.');
    setError('');
    void run(() => actions.decide(hold, decision, reason.trim()));
  };
  const dispose = () => {
    if (qty.trim() === '' || reason.trim() === '') return setError('Укажите количество и основание отдельного списания.');
    setError('');
    void run(() => actions.dispose(hold, { qty: qty.trim(), bin: bin === '' ? null : Number(bin), reason: reason.trim() }));
  };
  return (
    <li className="hold-card" aria-label={first}>
      <div>{first}</div>
      <div className="caption">{second}</div>
      {open && (
        <Field label="Основание решения" value={reason} onChange={(e) => setReason(e.target.value)} />
      )}
      {decidable && hold.can_decide_hold && (
        <div className="actions-row">
          <Button busy={busy} onClick={() => decide('release')}>ОТК: разрешить</Button>
          <Button busy={busy} variant="danger" onClick={() => decide('reject')}>ОТК: отклонить</Button>
        </div>
      )}
      {disposable && hold.can_dispose_hold && (
        <div className="hold-dispose">
          <Field label="Количество списания" type="number" step="0.001" min="0.001" value={qty} onChange={(e) => setQty(e.target.value)} />
          <SelectField label="Списать из места" value={bin} onChange={(e) => setBin(e.target.value)}>
              <option value="">Без адреса — неадресованный остаток</option>
              {leafBins(bins, hold.warehouse).map((b) => <option key={b.id} value={b.id}>{b.code} · {b.name}</option>)}
            </SelectField>
          <Button busy={busy} onClick={dispose}>Оформить списание</Button>
        </div>
      )}
      {error && <p className="field-error" role="alert">{error}</p>}
    </li>
  );
}

export function HoldsSection({ holds, warehouses, items, bins, canCreate, actions }: {
  holds: Hold[];
  warehouses: Warehouse[];
  items: StockItem[];
  bins: Bin[];
  canCreate: boolean;
  actions: HoldActions;
}) {
  return (
    <section className="card materials-section" aria-labelledby="holds">
      <h2 id="holds">Карантин и блокировки ОТК</h2>
      <p className="caption">Физический остаток не уменьшается, но заблокированное количество недоступно для выдачи, резерва и планирования.</p>
      {canCreate && warehouses.length > 0 && <CreateHold warehouses={warehouses} items={items} actions={actions} />}
      {holds.length === 0 ? (
        <p className="muted">Блокировок нет.</p>
      ) : (
        <ul className="hold-list">
          {holds.map((h) => <HoldCard key={h.id} hold={h} bins={bins} actions={actions} />)}
        </ul>
      )}
      <p className="caption">Отклонённое ОТК остаётся заблокированным до отдельного частичного или полного disposition. Это количественная блокировка агрегированного остатка, не полный партионный ledger.</p>
    </section>
  );
}
