import { useEffect, useState } from 'react';
import { Link, useLocation } from 'react-router';
import { useAuth } from '../../../frame/session/SessionProvider';
import { readTools, TOOL_STATUS_TEXT, type Tool } from '../tools';
import '../equipment.css';

/** Tool instances by type; "?tool=<id>" opens one tool's card. */
export function ToolingPage() {
  const { orgId } = useAuth();
  const { search } = useLocation();
  const chosen = new URLSearchParams(search).get('tool');
  const [tools, setTools] = useState<Tool[] | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (orgId === null) return;
    let live = true;
    readTools(orgId).then(
      (t) => live && (setTools(t), setError(null)),
      (e: unknown) => live && setError(e instanceof Error ? e.message : String(e)),
    );
    return () => {
      live = false;
    };
  }, [orgId]);

  const tool = chosen === null ? null : tools?.find((t) => String(t.id) === chosen) ?? null;
  if (tool) {
    return (
      <div className="equipment-page">
        <Link to="/tooling">← Оснастка</Link>
        <h2>{tool.name}</h2>
        <dl className="card">
          <dt>Тип</dt>
          <dd>{tool.tool_type_name}</dd>
          <dt>Инвентарный номер</dt>
          <dd>{tool.inventory_number}</dd>
          <dt>Завод</dt>
          <dd>{tool.site_name}</dd>
          <dt>Состояние</dt>
          <dd>{TOOL_STATUS_TEXT[tool.status] ?? tool.status}</dd>
          <dt>Станок</dt>
          <dd>{tool.equipment_name ?? '—'}</dd>
        </dl>
      </div>
    );
  }
  const groups = new Map<string, Tool[]>();
  for (const t of tools ?? []) groups.set(t.tool_type_name, [...(groups.get(t.tool_type_name) ?? []), t]);
  return (
    <div className="equipment-page">
      <h2>Оснастка</h2>
      {error && <div className="notice notice-refusal" role="alert">{error}</div>}
      {[...groups].map(([type, list]) => (
        <section key={type} className="card">
          <h3>{type}</h3>
          <ul className="equipment-list">
            {list.map((t) => (
              <li key={t.id}>
                <Link to={`/tooling?tool=${t.id}`}>{t.name}</Link>{' '}
                <span className="caption">
                  {t.inventory_number} · {TOOL_STATUS_TEXT[t.status] ?? t.status}
                </span>
              </li>
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}
