import { Link, useLocation, useSearchParams } from 'react-router';
import type { ReactNode } from 'react';
import { DataTable, SkeletonRows } from '../components/Feedback';
import { Notice } from '../components/Notice';
import { ModuleFrame } from '../layout/ModuleFrame';
import { SiteChooser } from '../scope/SiteChooser';
import type { SitePurpose } from '../scope/site';
import { useSiteChoice } from '../scope/useScope';
import { WorkArea } from '../workArea/WorkArea';
import { formatCell, type Column } from './format';
import { OTHER_SCOPE, SNAPSHOT_NOTICE, useResourceList } from './reading';

export interface ResourceView {
  /** Service collection, e.g. "/api/work-standards/". */
  path: string;
  columns: Column[];
  /** Heading of the record card; by default the first column. */
  cardTitle?: (row: Record<string, unknown>) => string;
  empty: string;
  caption?: string;
}

export interface ResourceScreenProps {
  title: string;
  views: ResourceView[];
  /** Rows belong to one plant chosen by the "site" query among the sites of this purpose. */
  site?: SitePurpose;
  step?: number;
  children?: ReactNode;
}

/** A work screen of plain collections: a list per collection and the card of the chosen row ("?id="). */
export function ResourceScreen({ title, views, site, step, children }: ResourceScreenProps) {
  return (
    <WorkArea step={step}>
      <ModuleFrame title={title}>
        {site ? <SiteScoped views={views} purpose={site} /> : views.map((v) => <ResourceList key={v.path} view={v} site={null} />)}
        {children}
      </ModuleFrame>
    </WorkArea>
  );
}

function SiteScoped({ views, purpose }: { views: ResourceView[]; purpose: SitePurpose }) {
  const choice = useSiteChoice(purpose);
  return (
    <>
      <SiteChooser choice={choice} />
      {'site' in choice && views.map((v) => <ResourceList key={v.path} view={v} site={choice.site} />)}
    </>
  );
}

function ResourceList({ view, site }: { view: ResourceView; site: number | null }) {
  const list = useResourceList<Record<string, unknown>>(view.path, site);
  const [params] = useSearchParams();
  const { search } = useLocation();
  const chosen = recordId(params.get('id'));
  const rows = list.data ?? [];
  const card = chosen === null ? undefined : rows.find((r) => r.id === chosen);
  const linkTo = (id: unknown) => {
    const q = new URLSearchParams(search);
    q.set('id', String(id));
    return `?${q.toString()}`;
  };
  return (
    <div className="resource-view">
      {view.caption && <h2>{view.caption}</h2>}
      {list.error && (
        <Notice kind="warning" actions={<button type="button" className="btn-secondary" onClick={list.reload}>Повторить</button>}>
          {list.error} {list.data && SNAPSHOT_NOTICE}
        </Notice>
      )}
      {list.dropped && <Notice kind="warning">{OTHER_SCOPE}</Notice>}
      {card && <RecordCard row={card} view={view} />}
      {list.data === null && list.loading ? (
        <SkeletonRows columns={view.columns.length} />
      ) : (
        <DataTable
          head={
            <tr>
              {view.columns.map((c) => (
                <th key={c.key} className={c.kind === 'number' || c.kind === 'decimal' ? 'num' : undefined}>{c.label}</th>
              ))}
            </tr>
          }
          empty={view.empty}
        >
          {rows.map((row) => (
            <tr key={String(row.id)} aria-selected={row.id === chosen || undefined}>
              {view.columns.map((c, i) => (
                <td key={c.key} data-label={c.label} className={c.kind === 'number' || c.kind === 'decimal' ? 'num' : undefined}>
                  {i === 0 ? <Link to={linkTo(row.id)}>{formatCell(row[c.key], c)}</Link> : formatCell(row[c.key], c)}
                </td>
              ))}
            </tr>
          ))}
        </DataTable>
      )}
    </div>
  );
}

function recordId(id: string | null): number | null {
  return id !== null && /^[1-9]\d*$/.test(id) ? Number(id) : null;
}

function RecordCard({ row, view }: { row: Record<string, unknown>; view: ResourceView }) {
  const first = view.columns[0]!;
  return (
    <article className="card record-card" aria-label="Карточка записи">
      <h2>{view.cardTitle ? view.cardTitle(row) : formatCell(row[first.key], first)}</h2>
      <dl>
        {view.columns.map((c) => (
          <div key={c.key}>
            <dt className="caption">{c.label}</dt>
            <dd>{formatCell(row[c.key], c)}</dd>
          </div>
        ))}
      </dl>
    </article>
  );
}
