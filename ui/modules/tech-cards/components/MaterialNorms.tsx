import { useCallback, useEffect, useRef, useState } from 'react';
import { apiList } from '../../../frame/api/list';
import { Button } from '../../../frame/components/Button';
import { DataTable } from '../../../frame/components/Feedback';
import { Field } from '../../../frame/components/Field';
import { Notice } from '../../../frame/components/Notice';
import type { CommandScope, GuardedOutcome } from '../../../frame/journal';
import { useFormReport } from '../../../frame/workArea/WorkArea';
import { readMaterials, type Scope } from '../api';
import { materialCommand, type MaterialTarget } from '../commands';
import { ruDecimal } from '../format';
import { STEP } from '../texts';
import type { Card, MaterialNorm } from '../types';

interface Item { id: number; code: string; name: string; unit: string }

const EMPTY = { material: '', qty: '', per_output_qty: '1', unit: '', grade: '', dimensions: '', blank_spec: '' };
const PLAIN = /^(0|[1-9]\d*)(\.\d+)?$/;

/** Material norms of a card; on drafts an editor that saves each change as a command with its receipt. */
export function MaterialNorms({ command, scope, card, focus, onEditing, onChanged }: {
  command: CommandScope; scope: Scope; card: Card; focus: boolean; onEditing(open: boolean): void; onChanged(): void;
}) {
  const [norms, setNorms] = useState<MaterialNorm[] | null>(null);
  const [items, setItems] = useState<Item[]>([]);
  const [form, setForm] = useState<typeof EMPTY | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ kind: 'info' | 'refusal'; text: string } | null>(null);
  const scopeTarget: MaterialTarget = { operation: 'create', tech_card: card.id, norm: null };
  const [pending, setPending] = useState(() => materialCommand.pending(command, scopeTarget) !== 'none');
  const box = useRef<HTMLElement>(null);
  const editable = card.can_manage_steps;
  useFormReport({ dirty: form !== null && JSON.stringify(form) !== JSON.stringify(EMPTY), canSave: form !== null, pending: busy, uncertain: pending });

  const load = useCallback(async () => {
    try {
      setNorms(await readMaterials(scope, card.id));
    } catch (error) {
      setMessage({ kind: 'refusal', text: error instanceof Error ? error.message : String(error) });
    }
  }, [scope.organization, scope.site, card.id]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => void load(), [load]);
  useEffect(() => {
    if (focus && norms) box.current?.focus();
  }, [focus, norms]);
  useEffect(() => onEditing(form !== null || pending), [form, pending, onEditing]);
  useEffect(() => {
    if (form === null || items.length) return;
    apiList<Item>(`/api/items/?organization=${scope.organization}&kind=material&page_size=200`).then(setItems).catch(() => setItems([]));
  }, [form, items.length, scope.organization]);

  const settle = async (run: () => Promise<GuardedOutcome<MaterialTarget>>) => {
    setBusy(true);
    setMessage(null);
    try {
      const outcome = await run();
      setPending(false);
      if (outcome.state === 'rejected') setMessage({ kind: 'refusal', text: outcome.receipt.reason ?? STEP.fieldsUnconfirmed });
      else {
        setForm(null);
        onChanged();
      }
      await load();
    } catch (error) {
      setPending(materialCommand.pending(command, scopeTarget) !== 'none');
      setMessage({ kind: 'refusal', text: error instanceof Error ? error.message : String(error) });
    } finally {
      setBusy(false);
    }
  };

  const save = () => {
    if (!form) return;
    if (!form.material || !PLAIN.test(form.qty) || Number(form.qty) <= 0 || !PLAIN.test(form.per_output_qty) || Number(form.per_output_qty) <= 0 || form.unit.trim() === '') {
      return setMessage({ kind: 'refusal', text: 'Укажите материал, положительные количество и выход обычными десятичными числами и единицу.' });
    }
    void settle(() => materialCommand.start(command, scopeTarget, (key) => ({
      command_id: key, tech_card: card.id, material: Number(form.material), qty: form.qty, per_output_qty: form.per_output_qty,
      unit: form.unit, grade: form.grade, dimensions: form.dimensions, blank_spec: form.blank_spec,
    })));
  };

  const remove = (norm: number) =>
    void settle(() => materialCommand.start(command, { operation: 'delete', tech_card: card.id, norm }, (key) => ({ command_id: key, tech_card: card.id })));

  const itemName = (id: unknown) => items.find((i) => i.id === id)?.name ?? `Материал №${String(id)}`;

  return (
    <section id="material-norms" ref={box} tabIndex={-1} className="tc-card" aria-label="Нормы материалов">
      <h3>Нормы материалов</h3>
      {pending && (
        <Notice kind="warning" actions={<Button busy={busy} onClick={() => {
          const stored = materialCommand.read(command, scopeTarget);
          if (stored) void settle(() => materialCommand.resume(command, stored.target));
        }}>{STEP.check}</Button>}>{STEP.busy}</Notice>
      )}
      <DataTable head={<tr><th>Материал</th><th className="tc-num">Норма</th><th className="tc-num">На выход</th><th>Ед.</th><th>Марка</th><th>Размеры</th><th>Заготовка</th><th /></tr>}
        empty={norms && norms.length === 0 ? 'Нормы материалов не заданы.' : undefined}>
        {(norms ?? []).map((n) => (
          <tr key={n.id}>
            <td>{itemName(n.material)}</td><td className="tc-num">{ruDecimal(String(n.qty))}</td><td className="tc-num">{ruDecimal(String(n.per_output_qty))}</td>
            <td>{String(n.unit)}</td><td>{String(n.grade)}</td><td>{String(n.dimensions)}</td><td>{String(n.blank_spec)}</td>
            <td>{editable && <Button variant="ghost" disabled={busy || pending} onClick={() => remove(n.id)}>Удалить норму</Button>}</td>
          </tr>
        ))}
      </DataTable>
      {editable && form === null && <div><Button onClick={() => setForm({ ...EMPTY })}>Добавить норму</Button></div>}
      {form && (
        <div className="tc-form">
          <label className="field"><span>Материал</span>
            <select value={form.material} onChange={(e) => {
              const item = items.find((i) => String(i.id) === e.target.value);
              setForm({ ...form, material: e.target.value, unit: item?.unit ?? form.unit });
            }}>
              <option value="">—</option>
              {items.map((i) => <option key={i.id} value={i.id}>{`${i.code} · ${i.name}`}</option>)}
            </select>
          </label>
          <Field label="Норма расхода" inputMode="decimal" value={form.qty} onChange={(e) => setForm({ ...form, qty: e.target.value })} />
          <Field label="На количество изделий" inputMode="decimal" value={form.per_output_qty} onChange={(e) => setForm({ ...form, per_output_qty: e.target.value })} />
          <Field label="Единица" value={form.unit} onChange={(e) => setForm({ ...form, unit: e.target.value })} />
          <Field label="Марка" value={form.grade} onChange={(e) => setForm({ ...form, grade: e.target.value })} />
          <Field label="Размеры" value={form.dimensions} onChange={(e) => setForm({ ...form, dimensions: e.target.value })} />
          <Field label="Заготовка" value={form.blank_spec} onChange={(e) => setForm({ ...form, blank_spec: e.target.value })} />
          <div className="tc-row wide">
            <Button variant="primary" busy={busy} busyText="Сохраняем…" disabled={pending} onClick={save}>Сохранить норму</Button>
            <Button variant="ghost" disabled={busy} onClick={() => setForm(null)}>Закрыть</Button>
          </div>
        </div>
      )}
      {message && <Notice kind={message.kind}>{message.text}</Notice>}
    </section>
  );
}
