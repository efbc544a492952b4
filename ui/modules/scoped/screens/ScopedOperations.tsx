import { useParams } from 'react-router';
import { api } from '../../../frame/api/client';
import { DataTable, SkeletonRows } from '../../../frame/components/Feedback';
import { Notice } from '../../../frame/components/Notice';
import { useScopedRead } from '../../../frame/resource/reading';

interface Operations {
  organization: number;
  number?: string;
  name?: string;
  operations: { id: number; number?: string; name: string; work_center?: string | null; quantity?: string; due_date?: string }[];
}

const KINDS = {
  order: { title: 'Доступные операции заказа', path: (org: number, id: string) => `/api/cabinet/companies/${org}/orders/${id}/tracking/`, key: 'order' },
  plan: { title: 'Доступные операции плана', path: (org: number, id: string) => `/api/cabinet/companies/${org}/plans/${id}/gantt/`, key: 'plan' },
} as const;

function ScopedOperations({ kind }: { kind: keyof typeof KINDS }) {
  const { id = '' } = useParams();
  const spec = KINDS[kind];
  const read = useScopedRead<Operations>(`${kind}:${id}`, `/api/cabinet/companies/`, async (organization) => {
    const answer = await api<Operations & Record<string, unknown>>(spec.path(organization, id));
    if (answer?.organization !== organization || answer[spec.key] !== Number(id) || !Array.isArray(answer.operations)) {
      throw new Error('Ответ относится к другой записи или предприятию.');
    }
    return answer;
  });
  return (
    <section className="page">
      <h1>{spec.title}</h1>
      {read.data && <p className="muted">{read.data.number ?? read.data.name}</p>}
      {read.error && <Notice kind="refusal">{read.error}</Notice>}
      {read.data ? (
        <DataTable head={<tr><th>Операция</th><th>Где</th></tr>} empty="Доступных операций нет.">
          {read.data.operations.map((op) => (
            <tr key={op.id}>
              <td data-label="Операция">{[op.number, op.name].filter(Boolean).join(' ')}</td>
              <td data-label="Где">{op.work_center ?? op.due_date ?? '—'}</td>
            </tr>
          ))}
        </DataTable>
      ) : (
        read.loading && !read.error && <SkeletonRows rows={4} columns={2} />
      )}
    </section>
  );
}

export function OrderOperations() {
  return <ScopedOperations kind="order" />;
}

export function PlanOperations() {
  return <ScopedOperations kind="plan" />;
}
