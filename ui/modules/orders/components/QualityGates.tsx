import type { Step } from '../api';
import { CARD_TEXT } from '../labels';

/** The quality gates of the running steps, for inspectors. */
export function QualityGates({ steps }: { steps: Step[] }) {
  const running = steps.filter((s) => s.status === 'in_progress');
  if (running.length === 0) return null;
  return (
    <>
      {running.map((s) => {
        const gates = s.snapshot?.quality_gates ?? [];
        return (
          <section key={s.id} className="card" aria-label={`${CARD_TEXT.gates} · ${s.name}`}>
            <h2>{`${CARD_TEXT.gates} · ${s.name}`}</h2>
            {gates.length === 0 ? (
              <p className="muted">{CARD_TEXT.noGates}</p>
            ) : (
              <ul>
                {gates.map((g) => (
                  <li key={g.id}>
                    {g.name}
                    {g.method || g.checker ? ` · ${[g.method, g.checker].filter(Boolean).join(' · ')}` : ''}
                    {g.checklist ? <div className="caption">{g.checklist}</div> : null}
                  </li>
                ))}
              </ul>
            )}
          </section>
        );
      })}
    </>
  );
}
