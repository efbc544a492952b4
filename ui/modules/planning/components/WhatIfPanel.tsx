import { useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { simulate, type Machine, type Scope } from '../api';

const EVENTS = [
  ['equipment_down', 'Станок недоступен, часов'],
  ['material_delay', 'Материал опоздает, дней'],
  ['added_shift', 'Добавлена смена, часов'],
] as const;

/** "Что если": a disruption compared by the service with the plan as it stands; nothing is applied. */
export function WhatIfPanel({ plan, scope, machines }: { plan: number; scope: Scope; machines: Machine[] }) {
  const [scenario, setScenario] = useState<string>('equipment_down');
  const [machine, setMachine] = useState('');
  const [material, setMaterial] = useState('');
  const [value, setValue] = useState('4');
  const [result, setResult] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const compare = async () => {
    const n = Number(value);
    if (!/^\d+(\.\d+)?$/.test(value) || n < 1 || n > 720) return setResult('Значение: от 1 до 720.');
    if (scenario === 'equipment_down' && !machine) return setResult('Выберите станок.');
    setBusy(true);
    try {
      const a = await simulate(plan, { scenario, equipment: scenario === 'equipment_down' ? Number(machine) : null, material, value: n }, scope);
      setResult(`Пересчитанный сценарий: изменение горизонта ${a.delta_minutes} мин · операций: ${a.affected_operations} · заказы: ${a.affected_orders.length ? a.affected_orders.join(', ') : 'нет'}. ${a.assumption} Результат не применён.`);
    } catch (e) {
      setResult(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <details className="card">
      <summary>Что если и ограничения</summary>
      <label className="field"><span>Событие</span>
        <select value={scenario} onChange={(e) => setScenario(e.target.value)}>
          {EVENTS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
        </select>
      </label>
      {scenario === 'equipment_down' && (
        <label className="field"><span>Станок</span>
          <select value={machine} onChange={(e) => setMachine(e.target.value)}>
            <option value="">—</option>
            {machines.map((m) => <option key={m.id} value={m.id}>{m.code} · {m.name}</option>)}
          </select>
        </label>
      )}
      {scenario === 'material_delay' && (
        <label className="field"><span>Материал (код или номер)</span><input value={material} onChange={(e) => setMaterial(e.target.value)} /></label>
      )}
      <label className="field"><span>Значение</span><input inputMode="decimal" value={value} onChange={(e) => setValue(e.target.value)} /></label>
      <Button busy={busy} onClick={() => void compare()}>Сравнить без применения</Button>
      {result && <p role="status">{result}</p>}
    </details>
  );
}
