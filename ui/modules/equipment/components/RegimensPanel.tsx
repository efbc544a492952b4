import { useState } from 'react';
import { useFormReport } from '../../../frame/workArea/WorkArea';
import type { Machine, Regimen } from '../api';
import { counterValue } from '../journalSeam';
import type { CardData, Write } from './MaintenanceSection';

interface Props {
  data: CardData;
  machine: Machine;
  busy: boolean;
  mayWrite: boolean;
  write: Write;
}

interface Form {
  name: string;
  days: string;
  interval: string;
  threshold: string;
  baseline: string;
}

const EMPTY: Form = { name: '', days: '', interval: '', threshold: '', baseline: '' };
const show = (v: string | null) => (v ? v.replace('.', ',') : '—');

function formOf(r: Regimen): Form {
  return {
    name: r.name, days: r.calendar_days === null ? '' : String(r.calendar_days), interval: r.counter_interval ?? '',
    threshold: r.counter_threshold ?? '', baseline: r.baseline_reading === null ? '' : String(r.baseline_reading),
  };
}

export function RegimensPanel({ data, machine, busy, mayWrite, write }: Props) {
  const [editing, setEditing] = useState<number | null>(null);
  const [form, setForm] = useState<Form>(EMPTY);
  const [problem, setProblem] = useState<string | null>(null);
  const motorCounters = data.counters.filter((c) => c.counter_type === 'motor_hours');
  const baselines = motorCounters.flatMap((c) => data.readings[c.id] ?? []);
  const current = editing === null ? undefined : data.regimens.find((r) => r.id === editing);
  useFormReport({ dirty: JSON.stringify(form) !== JSON.stringify(current ? formOf(current) : EMPTY), canSave: !busy });
  const set = (k: keyof Form) => (e: { target: { value: string } }) => setForm({ ...form, [k]: e.target.value });

  const save = async () => {
    const days = form.days.trim();
    const interval = form.interval.trim();
    const threshold = form.threshold.trim();
    if (form.name.trim() === '') return setProblem('Укажите название регламента.');
    if (days !== '' && !/^[1-9]\d{0,3}$/.test(days)) return setProblem('Интервал в днях: целое число дней.');
    if ((interval !== '' && counterValue(interval) === null) || (threshold !== '' && counterValue(threshold) === null)) {
      return setProblem('Интервал по счётчику: до 12 цифр и не более двух знаков после точки.');
    }
    if (editing === null && days === '' && interval === '') return setProblem('Укажите интервал в днях или по счётчику.');
    if (interval !== '' && motorCounters.length === 0) return setProblem('Наличие счётчика моточасов не подтверждено. Регламент не отправлен.');
    if (interval !== '' && form.baseline === '') return setProblem('Укажите подтверждённое начальное показание отсчёта.');
    setProblem(null);
    const fields = {
      name: form.name.trim(),
      calendar_days: days === '' ? null : Number(days),
      counter_type: interval === '' ? null : 'motor_hours',
      counter_interval: interval === '' ? null : interval,
      counter_threshold: threshold === '' ? null : threshold,
      baseline_reading: interval === '' || form.baseline === '' ? null : Number(form.baseline),
    };
    const ok = editing === null
      ? await write('maintenance-regimens', 'create', null, { equipment: machine.id, ...fields })
      : await write('maintenance-regimens', 'update', editing, fields);
    if (ok) {
      setEditing(null);
      setForm(EMPTY);
    }
  };

  return (
    <section className="card" aria-label="Регламенты ТО">
      <h4>Регламенты ТО</h4>
      <table className="maintenance-table">
        <thead>
          <tr>
            <th>Регламент</th>
            <th>Интервал, дней</th>
            <th>Интервал, моточасов</th>
            <th>Отсчёт с</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {data.regimens.map((r) => (
            <tr key={r.id} data-testid={`regimen-${r.id}`}>
              <td>{r.name}</td>
              <td className="num">{r.calendar_days ?? '—'}</td>
              <td className="num">{show(r.counter_interval)}</td>
              <td>{r.baseline_on}</td>
              <td>
                {mayWrite && (
                  <button type="button" className="btn-ghost" disabled={busy} onClick={() => (setEditing(r.id), setForm(formOf(r)))}>
                    Изменить
                  </button>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {problem && <div className="notice notice-warning">{problem}</div>}
      {mayWrite && (
        <div className="maintenance-form" aria-label="Регламент">
          <label>
            Название
            <input value={form.name} onChange={set('name')} />
          </label>
          <label>
            Интервал, дней
            <input value={form.days} inputMode="numeric" onChange={set('days')} />
          </label>
          <label>
            Интервал, моточасов
            <input value={form.interval} inputMode="decimal" onChange={set('interval')} />
          </label>
          <label>
            Порог, моточасов
            <input value={form.threshold} inputMode="decimal" onChange={set('threshold')} />
          </label>
          <label>
            Начальное показание отсчёта
            <select value={form.baseline} onChange={set('baseline')}>
              <option value="">—</option>
              {baselines.map((b) => (
                <option key={b.id} value={b.id}>
                  {show(b.value)} · {new Date(b.measured_at).toLocaleDateString('ru-RU')}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="btn-primary" disabled={busy} onClick={() => void save()}>
            {editing === null ? 'Добавить регламент' : 'Сохранить регламент'}
          </button>
          {editing !== null && (
            <button type="button" className="btn-ghost" onClick={() => (setEditing(null), setForm(EMPTY))}>
              Отменить
            </button>
          )}
        </div>
      )}
    </section>
  );
}
