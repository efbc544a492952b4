import { useState } from 'react';
import { useFormReport } from '../../../frame/workArea/WorkArea';
import { RESULT_TEXT, TASK_STATUS_TEXT, type Machine } from '../api';
import type { CardData, Write } from './MaintenanceSection';

interface Props {
  data: CardData;
  machine: Machine;
  busy: boolean;
  mayWrite: boolean;
  write: Write;
}

export const FACT_TEXT = {
  currentTask: 'Для текущей задачи укажите фактическую дату обслуживания не раньше её обнаружения и не из будущего.',
  historical: 'Факт попадёт в историю; закрытие этих задач им не подтверждается.',
  note: 'Отсчёт обновляет только подтверждённое «Сделано» не из будущего. Замечания не закрывают обслуживание. Основные данные записанного факта не редактируются и не удаляются.',
} as const;

const localToday = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

/** Facts, the fact form and the detected tasks of the machine. */
export function FactsPanel({ data, machine, busy, mayWrite, write }: Props) {
  const [regimen, setRegimen] = useState('');
  const [doneOn, setDoneOn] = useState(localToday);
  const [result, setResult] = useState<'ok' | 'issues'>('ok');
  const [reading, setReading] = useState('');
  const [notes, setNotes] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  useFormReport({ dirty: regimen !== '' || reading !== '' || notes !== '', canSave: !busy });
  const allReadings = data.counters.flatMap((c) => data.readings[c.id] ?? []);
  const regimenName = (id: number | null) => (id === null ? 'Разовое обслуживание' : data.regimens.find((r) => r.id === id)?.name ?? `№ ${id}`);

  const openTask = regimen === '' ? undefined : data.tasks.find((t) => t.regimen === Number(regimen) && t.status === 'open');
  const historical = !!openTask && doneOn !== '' && doneOn < openTask.detected_at.slice(0, 10);

  const save = async () => {
    if (!/^\d{4}-\d{2}-\d{2}$/.test(doneOn) || doneOn > localToday()) return setProblem(FACT_TEXT.currentTask);
    if (openTask && !historical && reading !== '') {
      const chosen = allReadings.find((r) => r.id === Number(reading));
      if (chosen && Date.parse(chosen.measured_at) < Date.parse(openTask.detected_at)) return setProblem(FACT_TEXT.currentTask);
    }
    setProblem(null);
    const ok = await write('maintenance-events', 'create', null, {
      equipment: machine.id, regimen: regimen === '' ? null : Number(regimen), done_on: doneOn, result,
      counter_reading: reading === '' ? null : Number(reading), notes,
    });
    if (ok) {
      setNotes('');
      setReading('');
    }
  };

  return (
    <>
      <section className="card" aria-label="Задачи ТО">
        <h4>Задачи ТО</h4>
        <table className="maintenance-table">
          <thead>
            <tr>
              <th>Регламент</th>
              <th>Статус</th>
              <th>Обнаружена</th>
            </tr>
          </thead>
          <tbody>
            {data.tasks.map((t) => (
              <tr key={t.id} data-testid={`task-${t.id}`}>
                <td>{t.regimen_name}</td>
                <td>{TASK_STATUS_TEXT[t.status] ?? t.status}</td>
                <td>{new Date(t.detected_at).toLocaleString('ru-RU')}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>
      <section className="card" aria-label="Факты обслуживания">
        <h4>Факты обслуживания</h4>
        <p className="caption">{FACT_TEXT.note}</p>
        <table className="maintenance-table">
          <thead>
            <tr>
              <th>Дата</th>
              <th>Регламент</th>
              <th>Результат</th>
              <th>Примечание</th>
            </tr>
          </thead>
          <tbody>
            {data.facts.map((f) => (
              <tr key={f.id}>
                <td>{f.done_on}</td>
                <td>{regimenName(f.regimen)}</td>
                <td>{RESULT_TEXT[f.result] ?? f.result}</td>
                <td>{f.notes}</td>
              </tr>
            ))}
          </tbody>
        </table>
        {problem && <div className="notice notice-warning">{problem}</div>}
        {historical && <div className="notice">{FACT_TEXT.historical}</div>}
        {mayWrite && (
          <div className="maintenance-form" aria-label="Факт">
            <label>
              Регламент
              <select value={regimen} onChange={(e) => setRegimen(e.target.value)}>
                <option value="">Разовое обслуживание</option>
                {data.regimens.map((r) => (
                  <option key={r.id} value={r.id}>
                    {r.name}
                  </option>
                ))}
              </select>
            </label>
            <label>
              Дата
              <input type="date" value={doneOn} onChange={(e) => setDoneOn(e.target.value)} />
            </label>
            <label>
              Результат
              <select value={result} onChange={(e) => setResult(e.target.value as 'ok' | 'issues')}>
                <option value="ok">Сделано</option>
                <option value="issues">Есть замечания</option>
              </select>
            </label>
            <label>
              Показание
              <select value={reading} onChange={(e) => setReading(e.target.value)}>
                <option value="">—</option>
                {allReadings.map((r) => (
                  <option key={r.id} value={r.id}>
                    {r.value.replace('.', ',')} · {new Date(r.measured_at).toLocaleDateString('ru-RU')}
                  </option>
                ))}
              </select>
            </label>
            <label>
              Примечание
              <input value={notes} onChange={(e) => setNotes(e.target.value)} />
            </label>
            <button type="button" className="btn-primary" disabled={busy} onClick={() => void save()}>
              Записать факт
            </button>
          </div>
        )}
      </section>
    </>
  );
}
