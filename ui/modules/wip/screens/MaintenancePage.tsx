import { ModuleFrame } from '../../../frame/layout/ModuleFrame';
import { WorkArea } from '../../../frame/workArea/WorkArea';
import { useCallback, useEffect, useState } from 'react';
import { Link, useLocation } from 'react-router';
import { needParam, PERSONAL_TEXT, readNeeds, readSchedule, type NeedRow, type ScheduleRow } from '../personal';
import { useWorkScope } from '../scope';
import '../wip.css';

const NEED_STATUS: Record<string, string> = { open: 'открыта', done: 'завершена' };

export function MaintenancePage() {
  const scope = useWorkScope();
  const org = scope?.organization ?? null;
  const { search } = useLocation();
  const need = needParam(search);
  const [schedule, setSchedule] = useState<ScheduleRow[] | null>(null);
  const [needs, setNeeds] = useState<NeedRow[] | null>(null);
  const [showAll, setShowAll] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async () => {
    if (org === null) return;
    try {
      const [s, n] = await Promise.all([readSchedule(org), readNeeds(org)]);
      setSchedule(s);
      setNeeds(n);
      setError(null);
    } catch {
      setSchedule(null);
      setNeeds(null);
      setError(PERSONAL_TEXT.failed);
    }
  }, [org]);

  useEffect(() => {
    void load();
  }, [load]);

  const shownNeeds = needs?.filter((n) => (need !== null ? String(n.id) === need : showAll || n.status === 'open'));

  return (
    <WorkArea>
      <ModuleFrame title="Мои задачи ТО">
        <div className="personal-page">
          <p className="muted">Регламенты станков, где вы явно назначены ответственным за ТО или механиком.</p>
          {error && <div className="notice notice-refusal" role="alert">{error}</div>}
          {schedule && (
            <section className="card" aria-label="Плановое ТО и ближайшие сроки">
              <h3>Плановое ТО и ближайшие сроки</h3>
              <table className="wip-table">
                <thead>
                  <tr>
                    <th>Станок</th>
                    <th>Регламент</th>
                    <th>Интервал</th>
                    <th>Ближайший срок</th>
                  </tr>
                </thead>
                <tbody>
                  {schedule.map((r) => (
                    <tr key={r.id}>
                      <td>{r.equipment_name}</td>
                      <td>{r.regimen_name}</td>
                      <td>{[r.calendar_days !== null ? `${r.calendar_days} дн.` : null, r.counter_interval !== null ? `${r.counter_interval.replace('.', ',')} моточасов` : null].filter(Boolean).join(' · ')}</td>
                      <td>{r.next_due_on ?? '—'}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </section>
          )}
          {shownNeeds && (
            <section className="card" aria-label="Обнаруженные задачи ТО">
              <h3>Обнаруженные задачи ТО</h3>
              {need === null ? (
                <label className="check">
                  <input type="checkbox" checked={showAll} onChange={(e) => setShowAll(e.target.checked)} /> Показать все задачи
                </label>
              ) : (
                <Link to="/maintenance">Все задачи</Link>
              )}
              <table className="wip-table">
                <thead>
                  <tr>
                    <th>Станок</th>
                    <th>Регламент</th>
                    <th>Статус</th>
                    <th>Обнаружена</th>
                  </tr>
                </thead>
                <tbody>
                  {shownNeeds.map((n) => (
                    <tr key={n.id}>
                      <td>{n.equipment_name}</td>
                      <td>{n.regimen_name}</td>
                      <td>{NEED_STATUS[n.status] ?? n.status}</td>
                      <td>{new Date(n.detected_at).toLocaleString('ru-RU')}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </section>
          )}
        </div>
      </ModuleFrame>
    </WorkArea>
  );
}
