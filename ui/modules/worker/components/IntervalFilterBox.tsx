import { useState } from 'react';
import { Button } from '../../../frame/components/Button';
import type { Operation } from '../api';
import { offeredDays, WINDOWS, type IntervalFilter } from '../filter';
import { FILTER_TEXT } from '../texts';
import { validZone } from '../zone';

interface Props {
  items: Operation[];
  zone: unknown;
  filter: IntervalFilter | null;
  onChange(filter: IntervalFilter | null): void;
}

const HOURS = Array.from({ length: 24 }, (_, h) => h);

/** The view-only slot picker of the personal plan. */
export function IntervalFilterBox({ items, zone, filter, onChange }: Props) {
  const [minutes, setMinutes] = useState<number>(filter?.minutes ?? 240);
  const [hour, setHour] = useState<number>(filter ? filter.startMin / 60 : 8);
  if (!validZone(zone)) return <p className="muted">{FILTER_TEXT.badZone}</p>;
  const days = offeredDays(items, zone);
  if (days.length === 0) return null;
  const day = filter?.date ?? days[0]!;
  const apply = (next: Partial<IntervalFilter>) => onChange({ date: day, startMin: hour * 60, minutes, ...next });
  return (
    <section className="card worker-filter" aria-label={FILTER_TEXT.title}>
      <h4>{FILTER_TEXT.title}</h4>
      {filter && <p className="caption">{FILTER_TEXT.focus}</p>}
      <div className="worker-row">
        <label>
          {FILTER_TEXT.day}
          <select value={filter?.date ?? ''} onChange={(e) => (e.target.value ? apply({ date: e.target.value }) : onChange(null))}>
            <option value="">—</option>
            {days.map((d) => <option key={d} value={d}>{d}</option>)}
          </select>
        </label>
        <label>
          {FILTER_TEXT.start}
          <select value={hour} onChange={(e) => { setHour(Number(e.target.value)); if (filter) apply({ startMin: Number(e.target.value) * 60 }); }}>
            {HOURS.map((h) => <option key={h} value={h}>{`${String(h).padStart(2, '0')}:00`}</option>)}
          </select>
        </label>
        <label>
          {FILTER_TEXT.window}
          <select value={minutes} onChange={(e) => { setMinutes(Number(e.target.value)); if (filter) apply({ minutes: Number(e.target.value) }); }}>
            {WINDOWS.map((w) => <option key={w} value={w}>{`${w} мин`}</option>)}
          </select>
        </label>
        <Button variant="ghost" disabled={!filter} onClick={() => onChange(null)}>{FILTER_TEXT.all}</Button>
      </div>
    </section>
  );
}
