import { useState, type FormEvent } from 'react';
import { api, TransportError, withOrg } from '../../../frame/api/client';
import { Button } from '../../../frame/components/Button';
import { Field } from '../../../frame/components/Field';
import { Notice } from '../../../frame/components/Notice';
import { ResourceScreen, type ResourceView } from '../../../frame/resource/ResourceScreen';
import { useAuth } from '../../../frame/session/SessionProvider';
import { useFormReport } from '../../../frame/workArea/WorkArea';

const PATH = '/api/workplace-tasks/';

const VIEWS: ResourceView[] = [
  {
    path: PATH,
    empty: 'Задач пока нет. Поставьте первую задачу формой выше.',
    columns: [
      { key: 'title', label: 'Задача' },
      { key: 'assignee', label: 'Исполнитель' },
      { key: 'due_date', label: 'Срок', kind: 'date' },
      { key: 'status', label: 'Состояние', kind: 'choice', choices: { open: 'Открыта', done: 'Выполнена' } },
    ],
  },
];

const EMPTY = { title: '', assignee: '', due_date: '' };

function NewTaskForm() {
  const { orgId } = useAuth();
  const [fields, setFields] = useState(EMPTY);
  const [pending, setPending] = useState(false);
  const [uncertain, setUncertain] = useState(false);
  const [message, setMessage] = useState<{ kind: 'info' | 'refusal' | 'warning'; text: string } | null>(null);
  const dirty = fields.title !== '' || fields.assignee !== '' || fields.due_date !== '';
  useFormReport({ dirty, canSave: dirty && !pending, pending, uncertain });

  const set = (name: keyof typeof EMPTY) => (event: { target: { value: string } }) => setFields({ ...fields, [name]: event.target.value });

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (pending || orgId === null) return;
    if (fields.title.trim() === '') {
      setMessage({ kind: 'refusal', text: 'Введите задачу. Ничего не отправлено.' });
      return;
    }
    setPending(true);
    setMessage(null);
    try {
      const body = { title: fields.title.trim(), assignee: fields.assignee.trim() || null, due_date: fields.due_date || null };
      const made = await api<{ id?: unknown; organization?: unknown; title?: unknown }>(withOrg(PATH, orgId), {
        method: 'POST',
        body: JSON.stringify(body),
        expectedStatus: 201,
      });
      if (made?.organization !== orgId || made.title !== body.title || typeof made.id !== 'number') {
        setUncertain(true);
        setMessage({ kind: 'warning', text: 'Сервер не подтвердил созданную задачу. Проверьте список перед повтором.' });
        return;
      }
      setFields(EMPTY);
      setUncertain(false);
      setMessage({ kind: 'info', text: 'Задача поставлена.' });
    } catch (error) {
      const unknownOutcome = error instanceof TransportError;
      setUncertain(unknownOutcome);
      setMessage({ kind: unknownOutcome ? 'warning' : 'refusal', text: error instanceof Error ? error.message : String(error) });
    } finally {
      setPending(false);
    }
  };

  return (
    <form className="card task-form" onSubmit={submit} aria-label="Новая задача">
      <h2>Новая задача</h2>
      <Field label="Задача" value={fields.title} onChange={set('title')} maxLength={200} />
      <Field label="Исполнитель" value={fields.assignee} onChange={set('assignee')} maxLength={120} />
      <Field label="Срок" type="date" value={fields.due_date} onChange={set('due_date')} />
      {message && <Notice kind={message.kind}>{message.text}</Notice>}
      <Button type="submit" variant="primary" busy={pending} busyText="Сохраняем…">
        Поставить задачу
      </Button>
    </form>
  );
}

export default function TasksScreen() {
  return (
    <ResourceScreen title="Задачи команды" views={VIEWS}>
      <NewTaskForm />
    </ResourceScreen>
  );
}
