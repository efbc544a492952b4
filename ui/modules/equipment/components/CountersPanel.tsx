import { useState } from 'react';
import { useFormReport } from '../../../frame/workArea/WorkArea';
import { COUNTER_TYPE_TEXT, READING_KIND_TEXT, type Machine } from '../api';
import { READING_TEXT } from '../commands';
import { counterValue } from '../journalSeam';
import type { NewReading } from '../readingIntent';
import type { CardData, Write } from './MaintenanceSection';

interface Props {
  data: CardData;
  machine: Machine;
  busy: boolean;
  mayWrite: boolean;
  write: Write;
  record(input: NewReading): Promise<boolean>;
}

const show = (v: string | null | undefined) => (v ? v.replace('.', ',') : '—');

export function CountersPanel({ data, machine, busy, mayWrite, write, record }: Props) {
  const recordable = data.counters.filter((c) => c.can_record);
  const [counter, setCounter] = useState<number | null>(recordable[0]?.id ?? null);
  const [value, setValue] = useState('');
  const [kind, setKind] = useState<NewReading['kind']>('routine');
  const [reason, setReason] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const [type, setType] = useState('motor_hours');
  const [unit, setUnit] = useState('ч');
  const [initial, setInitial] = useState('');

  useFormReport({ dirty: value !== '' || reason !== '' || initial !== '', canSave: !busy });

  const submitReading = async () => {
    const chosen = counter ?? recordable[0]?.id ?? null;
    if (chosen === null) return;
    if (counterValue(value.trim()) === null) return setProblem('Введите показание: до 12 цифр и не более двух знаков после точки.');
    if (kind !== 'routine' && reason.trim() === '') return setProblem(READING_TEXT.reasonRequired);
    setProblem(null);
    if (await record({ counter: chosen, value: value.trim(), kind, reason, measured_at: new Date().toISOString() })) {
      setValue('');
      setReason('');
    }
  };

  const addCounter = async () => {
    const start = initial.trim();
    if (start !== '' && counterValue(start) === null) return setProblem('Начальное показание: до 12 цифр и не более двух знаков после точки.');
    setProblem(null);
    if (await write('equipment-counters', 'create', null, { equipment: machine.id, counter_type: type, unit: unit.trim(), initial_reading: start === '' ? null : start })) {
      setInitial('');
    }
  };

  return (
    <section className="card" aria-label="Текущие показания счётчиков">
      <h4>Текущие показания счётчиков</h4>
      <p className="caption">{READING_TEXT.note}</p>
      <table className="maintenance-table">
        <thead>
          <tr>
            <th>Счётчик</th>
            <th>Последнее показание</th>
            <th>История</th>
          </tr>
        </thead>
        <tbody>
          {data.counters.map((c) => (
            <tr key={c.id} data-testid={`counter-${c.id}`}>
              <td>
                {COUNTER_TYPE_TEXT[c.counter_type] ?? c.counter_type}, {c.unit}
              </td>
              <td className="num">{show(c.latest_reading?.value)}</td>
              <td>
                <ul className="equipment-list caption">
                  {(data.readings[c.id] ?? []).slice(0, 5).map((r) => (
                    <li key={r.id}>
                      {show(r.value)} · {READING_KIND_TEXT[r.kind] ?? r.kind} · {new Date(r.measured_at).toLocaleString('ru-RU')}
                      {r.reason ? ` · ${r.reason}` : ''}
                    </li>
                  ))}
                </ul>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {problem && <div className="notice notice-warning">{problem}</div>}
      {recordable.length > 0 && (
        <div className="maintenance-form">
          <label>
            Счётчик
            <select value={counter ?? ''} onChange={(e) => setCounter(Number(e.target.value))}>
              {recordable.map((c) => (
                <option key={c.id} value={c.id}>
                  {COUNTER_TYPE_TEXT[c.counter_type] ?? c.counter_type}, {c.unit}
                </option>
              ))}
            </select>
          </label>
          <label>
            Показание
            <input value={value} inputMode="decimal" onChange={(e) => setValue(e.target.value)} />
          </label>
          <label>
            Вид
            <select value={kind} onChange={(e) => setKind(e.target.value as NewReading['kind'])}>
              {Object.entries(READING_KIND_TEXT).map(([k, t]) => (
                <option key={k} value={k}>
                  {t}
                </option>
              ))}
            </select>
          </label>
          <label>
            Причина
            <input value={reason} onChange={(e) => setReason(e.target.value)} />
          </label>
          <button type="button" className="btn-primary" disabled={busy} onClick={() => void submitReading()}>
            Записать показание
          </button>
        </div>
      )}
      {mayWrite && (
        <div className="maintenance-form">
          <label>
            Новый счётчик
            <select value={type} onChange={(e) => setType(e.target.value)}>
              {Object.entries(COUNTER_TYPE_TEXT).map(([k, t]) => (
                <option key={k} value={k}>
                  {t}
                </option>
              ))}
            </select>
          </label>
          <label>
            Единица
            <input value={unit} onChange={(e) => setUnit(e.target.value)} />
          </label>
          <label>
            Начальное показание
            <input value={initial} inputMode="decimal" onChange={(e) => setInitial(e.target.value)} />
          </label>
          <button type="button" className="btn-secondary" disabled={busy || unit.trim() === ''} onClick={() => void addCounter()}>
            Добавить счётчик
          </button>
        </div>
      )}
    </section>
  );
}
