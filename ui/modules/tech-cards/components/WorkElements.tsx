import { useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { Field } from '../../../frame/components/Field';
import { Notice } from '../../../frame/components/Notice';
import { addWorkElement, type Scope } from '../api';
import { ELEMENTS } from '../texts';
import { ELEMENT_KIND_LABEL, type Card } from '../types';

/** Work elements of plain operations, kept for balancing; after adding, the card is read again. */
export function WorkElements({ scope, card, onAdded }: { scope: Scope; card: Card; onAdded(): void }) {
  const steps = (card.steps ?? []).filter((s) => s.kind !== 'move');
  const [step, setStep] = useState<number | null>(steps[0]?.id ?? null);
  const current = steps.find((s) => s.id === step);
  const nextSeq = (current?.work_elements.reduce((m, e) => Math.max(m, Number(e.sequence) || 0), 0) ?? 0) + 10;
  const [form, setForm] = useState({ name: '', kind: 'manual', duration_min: '0', movable: false, continuous: false, safety_critical: false, quality_critical: false });
  const [message, setMessage] = useState<{ kind: 'info' | 'refusal'; text: string } | null>(null);
  const [busy, setBusy] = useState(false);

  const blocked = !current ? null : current.can_manage_time_components || current.time_model === 'components' ? ELEMENTS.components : current.movement ? ELEMENTS.move : null;

  const add = async () => {
    if (!current || blocked) return;
    if (form.name.trim() === '' || !/^(0|[1-9]\d*)(\.\d+)?$/.test(form.duration_min)) {
      return setMessage({ kind: 'refusal', text: 'Укажите название и длительность обычным десятичным числом.' });
    }
    setBusy(true);
    setMessage(null);
    try {
      await addWorkElement(scope, { tech_step: current.id, sequence: nextSeq, ...form });
      setForm((f) => ({ ...f, name: '' }));
      onAdded();
    } catch (error) {
      setMessage({ kind: 'refusal', text: error instanceof Error ? error.message : String(error) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <details className="tc-card">
      <summary>{ELEMENTS.title}</summary>
      <label className="field"><span>Шаг</span>
        <select value={String(step ?? '')} onChange={(e) => setStep(Number(e.target.value))}>
          {steps.map((s) => <option key={s.id} value={s.id}>{s.name}</option>)}
        </select>
      </label>
      {blocked ? <Notice>{blocked}</Notice> : (
        <div className="tc-form">
          <Field label="Порядковый номер" value={String(nextSeq)} readOnly />
          <Field label="Элемент" value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
          <label className="field"><span>Вид</span>
            <select value={form.kind} onChange={(e) => setForm({ ...form, kind: e.target.value })}>
              {Object.entries(ELEMENT_KIND_LABEL).map(([k, l]) => <option key={k} value={k}>{l}</option>)}
            </select>
          </label>
          <Field label="Длительность, мин" inputMode="decimal" value={form.duration_min} onChange={(e) => setForm({ ...form, duration_min: e.target.value })} />
          {(['movable', 'continuous', 'safety_critical', 'quality_critical'] as const).map((flag) => (
            <label key={flag} className="tc-row">
              <input type="checkbox" checked={form[flag]} onChange={(e) => setForm({ ...form, [flag]: e.target.checked })} />
              {{ movable: 'Можно переносить', continuous: 'Непрерывный', safety_critical: 'Важен для безопасности', quality_critical: 'Важен для качества' }[flag]}
            </label>
          ))}
          <div><Button busy={busy} busyText="Добавляем…" onClick={() => void add()}>{ELEMENTS.add}</Button></div>
        </div>
      )}
      {message && <Notice kind={message.kind}>{message.text}</Notice>}
    </details>
  );
}
