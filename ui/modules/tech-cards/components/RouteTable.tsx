import { Fragment, useState } from 'react';
import Decimal from 'decimal.js';
import { Button } from '../../../frame/components/Button';
import { DataTable } from '../../../frame/components/Feedback';
import { ruDecimal } from '../format';
import { TABLE } from '../texts';
import { KIND_LABEL, type Card, type Place, type Step } from '../types';

function placeText(p: Place | null): string {
  if (!p) return TABLE.unconfirmedPlace;
  if (p.type === 'warehouse') return p.code && p.name ? `Склад: ${p.code} · ${p.name}` : TABLE.unconfirmedPlace;
  if (p.type === 'workshop') return `Цех №${p.id}`;
  return `Участок №${p.id}`;
}

export function stepPlace(step: Step): string {
  if (step.movement) return `${placeText(step.movement.from)} → ${placeText(step.movement.to)}`;
  return `Участок №${step.work_center ?? '—'}${step.equipment ? ` · оборудование №${step.equipment}` : ''}`;
}

/** Minutes of a step for a batch of n: setup and batch overhead once, run time per piece. */
function forBatch(step: Step, n: number): string {
  return new Decimal(step.setup_min).plus(step.batch_overhead_min).plus(new Decimal(step.run_min).times(n)).toFixed();
}

function tolerances(step: Step): string {
  const parts = [];
  if (step.quality_gates.length) parts.push(`проверки: ${step.quality_gates.length}`);
  if (step.competency_requirements.length) parts.push(`компетенции: ${step.competency_requirements.length}`);
  return parts.join(', ') || '—';
}

export function RouteTable({ card, onEdit }: { card: Card; onEdit(step: Step): void }) {
  const [open, setOpen] = useState<number | null>(null);
  const steps = card.steps ?? [];
  return (
    <DataTable
      head={
        <tr>
          <th>{TABLE.operation}</th><th>{TABLE.type}</th><th className="tc-num">{TABLE.setup}</th><th className="tc-num">{TABLE.perPiece}</th>
          <th className="tc-num">{TABLE.perBatch}</th><th className="tc-num">{TABLE.one}</th><th className="tc-num">{TABLE.hundred}</th>
          <th>{TABLE.tolerances}</th><th />
        </tr>
      }
    >
      {steps.map((s) => (
        <Fragment key={s.id}>
          <tr>
            <td data-label={TABLE.operation}>{s.name}<div className="tc-muted">{stepPlace(s)}</div></td>
            <td data-label={TABLE.type}>{KIND_LABEL[s.kind] ?? s.kind}</td>
            <td data-label={TABLE.setup} className="tc-num">{ruDecimal(s.setup_min)}</td>
            <td data-label={TABLE.perPiece} className="tc-num">{ruDecimal(s.run_min)}</td>
            <td data-label={TABLE.perBatch} className="tc-num">{ruDecimal(s.batch_overhead_min)}</td>
            <td data-label={TABLE.one} className="tc-num">{ruDecimal(forBatch(s, 1))}</td>
            <td data-label={TABLE.hundred} className="tc-num">{ruDecimal(forBatch(s, 100))}</td>
            <td data-label={TABLE.tolerances}>{tolerances(s)}</td>
            <td>
              <div className="tc-row">
                <Button variant="ghost" aria-expanded={open === s.id} onClick={() => setOpen(open === s.id ? null : s.id)}>{TABLE.details}</Button>
                {card.can_manage_steps && <Button variant="ghost" onClick={() => onEdit(s)}>{TABLE.edit}</Button>}
              </div>
            </td>
          </tr>
          {open === s.id && (
            <tr>
              <td colSpan={9}>
                <div className="tc-muted">
                  {s.work_elements.map((e) => `${e.name}: ${ruDecimal(String(e.duration_min))} мин`).join('; ') || '—'}
                  {s.quality_gates.length > 0 && <div>{s.quality_gates.map((g) => String(g.name)).join('; ')}</div>}
                </div>
              </td>
            </tr>
          )}
        </Fragment>
      ))}
    </DataTable>
  );
}
