import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { Field } from '../../../frame/components/Field';
import { Notice } from '../../../frame/components/Notice';
import type { CommandScope } from '../../../frame/journal';
import { useFormReport, useSnapshotBaseline } from '../../../frame/workArea/WorkArea';
import { resolveMovement, type MovementNorm, type Places } from '../api';
import { stepCommand, stepDeleteCommand } from '../commands';
import { ruDecimal } from '../format';
import { checkStep, defaultStep, formOf, isMoveForm, movePlace, stepBody, type Competency, type Gate, type PlaceType, type StepForm, type TimeComponent } from '../stepForm';
import { STEP } from '../texts';
import { KIND_LABEL, TRANSPORT_LABEL, type Card, type Step, type StepValues } from '../types';

interface Props {
  scope: CommandScope;
  card: Card;
  step: Step | null;
  places: Places;
  onDone(what: 'saved' | 'deleted'): void;
  onClose(): void;
  onPending(pending: boolean): void;
}

const PLACE_LABEL: Record<PlaceType, string> = { warehouse: 'Склад', workshop: 'Цех', center: 'Участок' };

function Select({ label, value, onChange, children }: { label: string; value: string; onChange(v: string): void; children: React.ReactNode }) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <select id={id} value={value} onChange={(e) => onChange(e.target.value)}>{children}</select>
    </div>
  );
}

export function StepEditor({ scope, card, step, places, onDone, onClose, onPending }: Props) {
  const nextSequence = ((card.steps ?? []).reduce((m, s) => Math.max(m, s.sequence), 0) || 0) + 10;
  const [form, setForm] = useState<StepForm>(() => (step ? formOf(step, places) : defaultStep(nextSequence, scope.site ?? places.sites[0]?.id ?? null)));
  const [message, setMessage] = useState<{ kind: 'info' | 'refusal'; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [norms, setNorms] = useState<MovementNorm[] | null>(null);
  const target = useMemo(() => (step ? { operation: 'patch' as const, tech_card: card.id, step: step.id } : { operation: 'create' as const, tech_card: card.id, step: null }), [card.id, step]);
  const deleteTarget = step ? { operation: 'delete' as const, tech_card: card.id, step: step.id } : null;
  const anyPending = () => stepCommand.pending(scope, target) !== 'none' || (deleteTarget !== null && stepDeleteCommand.pending(scope, deleteTarget) !== 'none');
  const [pending, setPending] = useState(anyPending);
  const live = useRef(true);
  useEffect(() => () => { live.current = false; }, []);
  useEffect(() => onPending(pending || busy), [pending, busy, onPending]);

  const baseline = useSnapshotBaseline(form, { active: true, identity: step?.id ?? 'new' });
  useFormReport({ dirty: baseline.dirty, canSave: !pending, pending: busy, uncertain: pending, message: 'Сохраните или закройте операцию её кнопками.' });
  const v = form.values;
  const set = (patch: Partial<StepValues>) => setForm((f) => ({ ...f, values: { ...f.values, ...patch } }));
  const move = isMoveForm(v);
  const centers = places.work_centers.filter((c) => form.site === null || c.site === form.site);
  const center = places.work_centers.find((c) => c.id === v.work_center);

  const placeOptions = (side: 'from' | 'to') => {
    const current = movePlace(v, side);
    const options = (['warehouse', 'workshop', 'center'] as const).flatMap((type) =>
      (type === 'center' ? centers : (type === 'workshop' ? places.workshops : places.warehouses).filter((p) => form.site === null || p.site === form.site))
        .map((p) => ({ key: `${type}:${p.id}`, label: `${PLACE_LABEL[type]}: ${p.code} · ${p.name}` })));
    return (
      <Select label={side === 'from' ? 'Откуда' : 'Куда'} value={current ? `${current.type}:${current.id}` : ''} onChange={(value) => {
        const patch: Partial<StepValues> = {};
        for (const t of ['warehouse', 'workshop', 'center']) (patch as Record<string, unknown>)[`movement_${side}_${t}`] = null;
        if (value) {
          const [type, id] = value.split(':');
          (patch as Record<string, unknown>)[`movement_${side}_${type}`] = Number(id);
        }
        set(patch);
        setNorms(null);
      }}>
        <option value="">—</option>
        {options.map((o) => <option key={o.key} value={o.key}>{o.label}</option>)}
      </Select>
    );
  };

  const from = movePlace(v, 'from');
  const to = movePlace(v, 'to');
  useEffect(() => {
    if (!move || !from || !to) return;
    let stale = false;
    resolveMovement(scope, from, to).then((n) => { if (!stale) setNorms(n); }).catch(() => { if (!stale) setNorms(null); });
    return () => { stale = true; };
  }, [move, from?.type, from?.id, to?.type, to?.id]); // eslint-disable-line react-hooks/exhaustive-deps

  const settle = async (run: () => Promise<{ state: 'committed' | 'rejected' }>, done: 'saved' | 'deleted' = 'saved') => {
    setBusy(true);
    setMessage(null);
    try {
      const outcome = await run();
      if (!live.current) return;
      setPending(false);
      if (outcome.state === 'rejected') setMessage({ kind: 'refusal', text: STEP.nameRejected });
      else onDone(done);
    } catch (error) {
      if (!live.current) return;
      setPending(anyPending());
      setMessage({ kind: 'refusal', text: error instanceof Error ? error.message : String(error) });
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const save = () => {
    const problem = checkStep(form, places);
    if (problem) return setMessage({ kind: 'refusal', text: problem });
    void settle(() => stepCommand.start(scope, target, (key) => stepBody(form, { card: card.id, step }, key)));
  };

  const remove = () => {
    if (!step) return;
    void settle(() => stepDeleteCommand.start(scope, { operation: 'delete', tech_card: card.id, step: step.id }, (key) => ({
      command_id: key, expected_mutation_revision: step.mutation_revision,
    })), 'deleted');
  };

  const setGate = (i: number, patch: Partial<Gate>) => setForm((f) => ({ ...f, gates: f.gates.map((g, j) => (j === i ? { ...g, ...patch } : g)) }));
  const setCompetency = (i: number, patch: Partial<Competency>) =>
    setForm((f) => ({ ...f, competencies: f.competencies.map((c, j) => (j === i ? { ...c, ...patch } : c)) }));
  const setComponent = (i: number, patch: Partial<TimeComponent>) =>
    setForm((f) => ({ ...f, components: f.components.map((c, j) => (j === i ? { ...c, ...patch } : c)) }));

  return (
    <section className="tc-card" aria-label={step ? STEP.editTitle : STEP.newTitle}>
      <h3>{step ? STEP.editTitle : STEP.newTitle}</h3>
      {pending && (
        <Notice kind="warning" actions={<Button busy={busy} onClick={() => void (deleteTarget && stepDeleteCommand.pending(scope, deleteTarget) !== 'none'
          ? settle(() => stepDeleteCommand.resume(scope, deleteTarget), 'deleted')
          : settle(() => stepCommand.resume(scope, target)))}>{STEP.check}</Button>}>
          {STEP.busy}
        </Notice>
      )}
      <div className="tc-form">
        <Select label="Тип" value={String(v.kind)} onChange={(kind) => set({ kind })}>
          {Object.entries(KIND_LABEL).map(([k, label]) => <option key={k} value={k}>{label}</option>)}
        </Select>
        <Field label="Название операции" value={String(v.name ?? '')} onChange={(e) => set({ name: e.target.value })} />
        <Field label="Порядковый номер" inputMode="numeric" value={String(v.sequence)} onChange={(e) => set({ sequence: Number(e.target.value.replace(/\D/g, '')) || 0 })} />
        {scope.site === null && places.sites.length > 1 && (
          <Select label="Завод" value={String(form.site ?? '')} onChange={(site) => setForm((f) => ({ ...f, site: site ? Number(site) : null }))}>
            {places.sites.map((s) => <option key={s.id} value={s.id}>{s.name}</option>)}
          </Select>
        )}
        {move ? (
          <>
            {placeOptions('from')}
            {placeOptions('to')}
            <Field label="Длительность перемещения, мин" inputMode="decimal" value={String(v.run_min ?? '')} onChange={(e) => set({ run_min: e.target.value })} />
            <Select label="Правило" value={String(v.move_rule)} onChange={(move_rule) => set({ move_rule })}>
              <option value="per_batch">{STEP.perBatch}</option>
              <option value="per_unit">{STEP.perUnit}</option>
            </Select>
            {norms !== null && (
              <div className="wide">
                {norms.length === 0 && <Notice>{STEP.noNorm}</Notice>}
                {norms.length > 1 && <Notice kind="warning">{STEP.manyNorms}</Notice>}
                {norms.length === 1 && (
                  <Notice actions={<Button onClick={() => set({ run_min: norms[0].duration_min })}>{STEP.applyNorm}</Button>}>
                    {STEP.norm(ruDecimal(norms[0].duration_min), ruDecimal(norms[0].distance_m), TRANSPORT_LABEL[norms[0].transport] ?? norms[0].transport)}
                  </Notice>
                )}
              </div>
            )}
          </>
        ) : (
          <>
            <Select label="Участок" value={String(v.work_center ?? '')} onChange={(id) => set({ work_center: id ? Number(id) : null })}>
              <option value="">—</option>
              {centers.map((c) => <option key={c.id} value={c.id}>{`${c.code} · ${c.name}`}</option>)}
            </Select>
            <Select label="Вид станка" value={String(v.required_equipment_kind ?? '')} onChange={(k) => set({ required_equipment_kind: k || null })}>
              <option value="">—</option>
              {[...new Set(places.work_centers.flatMap((c) => c.equipment_kinds))].map((k) => <option key={k} value={k}>{k}{center && !center.equipment_kinds.includes(k) ? ' ·' : ''}</option>)}
            </Select>
            <Select label="Назначение исполнителя" value={String(v.staffing_mode)} onChange={(staffing_mode) => set({ staffing_mode })}>
              <option value="shop_master">{STEP.staffMaster}</option>
              <option value="job_title">{STEP.staffJob}</option>
              <option value="keep_previous">{STEP.staffKeep}</option>
            </Select>
            {v.staffing_mode === 'job_title' && (
              <Field label="Должность" placeholder={STEP.jobPlaceholder} value={String(v.staff_job_title ?? '')} onChange={(e) => set({ staff_job_title: e.target.value })} />
            )}
            <Select label="Норма времени" value={String(v.time_model)} onChange={(time_model) => set({ time_model })}>
              <option value="components">Из действий</option>
              <option value="plain">Общая норма</option>
            </Select>
            <Field label={STEP.setup} inputMode="decimal" value={String(v.setup_min ?? '')} onChange={(e) => set({ setup_min: e.target.value })} />
            <Field label={STEP.run} inputMode="decimal" value={String(v.run_min ?? '')} onChange={(e) => set({ run_min: e.target.value })} />
            <Field label={STEP.batch} inputMode="decimal" value={String(v.batch_overhead_min ?? '')} onChange={(e) => set({ batch_overhead_min: e.target.value })} />
            {v.time_model === 'components' && (
              <div className="wide">
                {form.components.map((c, i) => (
                  <div className="tc-row" key={i}>
                    <Field label="Действие" value={c.name} onChange={(e) => setComponent(i, { name: e.target.value })} />
                    <Select label="Вид" value={c.kind} onChange={(kind) => setComponent(i, { kind: kind as TimeComponent['kind'] })}>
                      <option value="manual">Ручной</option>
                      <option value="machine">Машинный</option>
                    </Select>
                    <Field label="Время, мин" inputMode="decimal" value={c.duration_min} onChange={(e) => setComponent(i, { duration_min: e.target.value })} />
                    <Select label="База" value={c.duration_basis} onChange={(b) => setComponent(i, { duration_basis: b as TimeComponent['duration_basis'] })}>
                      <option value="setup">на наладку</option>
                      <option value="per_piece">на штуку</option>
                      <option value="per_cycle">за цикл</option>
                    </Select>
                    <Field label="Выход" inputMode="decimal" value={c.reference_qty} onChange={(e) => setComponent(i, { reference_qty: e.target.value })} />
                  </div>
                ))}
                <Button variant="ghost" onClick={() => setForm((f) => ({ ...f, components: [...f.components, { name: '', kind: 'manual', duration_min: '0', duration_basis: 'per_piece', reference_qty: '1' }] }))}>
                  Добавить действие
                </Button>
              </div>
            )}
          </>
        )}
        <Field label="Примечание" value={String(v.notes ?? '')} onChange={(e) => set({ notes: e.target.value })} />
        <fieldset className="wide">
          <legend>Проверки качества</legend>
          {form.gates.map((g, i) => (
            <div className="tc-row" key={i}>
              <Field label="Проверка" value={g.name} onChange={(e) => setGate(i, { name: e.target.value })} />
              <Field label="Метод" value={g.method} onChange={(e) => setGate(i, { method: e.target.value })} />
              <Field label="Проверяющий" value={g.checker} onChange={(e) => setGate(i, { checker: e.target.value })} />
              {(['require_photo', 'require_signature', 'is_pokayoke'] as const).map((flag) => (
                <label key={flag} className="tc-row">
                  <input type="checkbox" checked={g[flag]} onChange={(e) => setGate(i, { [flag]: e.target.checked })} />
                  {{ require_photo: 'Фото', require_signature: 'Подпись', is_pokayoke: 'Защита от ошибки' }[flag]}
                </label>
              ))}
              <Button variant="ghost" onClick={() => setForm((f) => ({ ...f, gates: f.gates.filter((_, j) => j !== i) }))}>Убрать проверку</Button>
            </div>
          ))}
          <Button variant="ghost" onClick={() => setForm((f) => ({ ...f, gates: [...f.gates, { name: '', method: '', checker: '', reviewer_membership: null, checklist: '', require_photo: false, require_signature: false, is_pokayoke: false, sequence: 0 }] }))}>
            Добавить проверку
          </Button>
        </fieldset>
        <fieldset className="wide">
          <legend>Требования к компетенциям</legend>
          {form.competencies.map((c, i) => (
            <div className="tc-row" key={i}>
              <Field label="Компетенция №" inputMode="numeric" value={String(c.competency || '')} onChange={(e) => setCompetency(i, { competency: Number(e.target.value.replace(/\D/g, '')) })} />
              <Field label="Минимальный уровень" inputMode="numeric" value={String(c.minimum_level)} onChange={(e) => setCompetency(i, { minimum_level: Number(e.target.value.replace(/\D/g, '')) })} />
              <label className="tc-row">
                <input type="checkbox" checked={c.supervision_allowed} onChange={(e) => setCompetency(i, { supervision_allowed: e.target.checked })} />
                Допускается под наблюдением
              </label>
              <Button variant="ghost" onClick={() => setForm((f) => ({ ...f, competencies: f.competencies.filter((_, j) => j !== i) }))}>Убрать требование</Button>
            </div>
          ))}
          <Button variant="ghost" onClick={() => setForm((f) => ({ ...f, competencies: [...f.competencies, { competency: 0, minimum_level: 1, supervision_allowed: false }] }))}>
            Добавить требование
          </Button>
        </fieldset>
      </div>
      {message && <Notice kind={message.kind}>{message.text}</Notice>}
      <div className="tc-row">
        <Button variant="primary" busy={busy} busyText="Сохраняем…" disabled={pending} onClick={save}>{STEP.save}</Button>
        {step && <Button variant="danger" disabled={busy || pending} onClick={remove}>{STEP.delete}</Button>}
        <Button variant="ghost" disabled={busy} onClick={onClose}>{STEP.close}</Button>
      </div>
    </section>
  );
}
