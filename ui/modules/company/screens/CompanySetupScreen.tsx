import { useEffect, useState, type FormEvent } from 'react';
import { api, TransportError } from '../../../frame/api/client';
import { Button } from '../../../frame/components/Button';
import { Field } from '../../../frame/components/Field';
import { Notice } from '../../../frame/components/Notice';
import { ModuleFrame } from '../../../frame/layout/ModuleFrame';
import { SNAPSHOT_NOTICE, useResourceObject } from '../../../frame/resource/reading';
import { useAuth } from '../../../frame/session/SessionProvider';
import { useFormReport, useSnapshotBaseline, WorkArea } from '../../../frame/workArea/WorkArea';

interface Company {
  id: number;
  organization: number;
  name: string;
  inn: string | null;
  timezone: string;
  phone: string;
  email: string;
  shift_start: string;
  work_days: string;
}

type Editable = Pick<Company, 'phone' | 'email' | 'shift_start' | 'work_days'>;

const WORK_DAYS: [string, string][] = [
  ['mon-fri', 'Понедельник — пятница'],
  ['mon-sat', 'Понедельник — суббота'],
  ['all', 'Без выходных'],
];

const editable = (c: Company): Editable => ({ phone: c.phone, email: c.email, shift_start: c.shift_start, work_days: c.work_days });

function CompanyForm({ company }: { company: Company }) {
  const { orgId } = useAuth();
  const [value, setValue] = useState<Editable>(() => editable(company));
  const [pending, setPending] = useState(false);
  const [uncertain, setUncertain] = useState(false);
  const [message, setMessage] = useState<{ kind: 'info' | 'warning' | 'refusal'; text: string } | null>(null);
  const baseline = useSnapshotBaseline(value, { active: true, identity: company.id });
  useFormReport({ dirty: baseline.dirty, canSave: baseline.dirty && !pending, pending, uncertain });

  const set = (name: keyof Editable) => (event: { target: { value: string } }) => setValue({ ...value, [name]: event.target.value });

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (pending || orgId !== company.organization) return;
    setPending(true);
    setMessage(null);
    try {
      const saved = await api<Company>(`/api/organizations/${company.id}/`, { method: 'PATCH', body: JSON.stringify(value) });
      const same = saved?.id === company.id && (Object.keys(value) as (keyof Editable)[]).every((k) => saved[k] === value[k].trim());
      if (!same) {
        setUncertain(true);
        setMessage({ kind: 'warning', text: 'Сервер не подтвердил сохранённые настройки. Обновите страницу и проверьте их.' });
        return;
      }
      setValue(editable(saved));
      baseline.markSaved(editable(saved));
      setUncertain(false);
      setMessage({ kind: 'info', text: 'Настройки сохранены.' });
    } catch (error) {
      setUncertain(error instanceof TransportError);
      setMessage({ kind: error instanceof TransportError ? 'warning' : 'refusal', text: error instanceof Error ? error.message : String(error) });
    } finally {
      setPending(false);
    }
  };

  return (
    <form className="card" onSubmit={submit} aria-label="Контакты и календарь">
      <h2>{company.name}</h2>
      <p className="muted">ИНН {company.inn ?? '—'} · {company.timezone}</p>
      <Field label="Телефон" value={value.phone} onChange={set('phone')} maxLength={32} />
      <Field label="Почта" type="email" value={value.email} onChange={set('email')} maxLength={254} />
      <Field label="Начало первой смены" type="time" value={value.shift_start} onChange={set('shift_start')} />
      <div className="field">
        <label htmlFor="work-days">Рабочие дни</label>
        <select id="work-days" className="select" value={value.work_days} onChange={set('work_days')}>
          {WORK_DAYS.map(([key, label]) => (
            <option key={key} value={key}>
              {label}
            </option>
          ))}
        </select>
      </div>
      {message && <Notice kind={message.kind}>{message.text}</Notice>}
      <Button type="submit" variant="primary" busy={pending} busyText="Сохраняем…" disabled={!baseline.dirty}>
        Сохранить
      </Button>
    </form>
  );
}

/** Contacts and working calendar of the organisation. */
export default function CompanySetupScreen() {
  const { orgId } = useAuth();
  const read = useResourceObject<Company>(orgId === null ? null : `/api/organizations/${orgId}/`);
  const [company, setCompany] = useState<Company | null>(null);
  useEffect(() => {
    if (read.data) setCompany((c) => (c && c.id === read.data!.id ? c : read.data));
  }, [read.data]);
  const shown = company && company.organization === orgId ? company : null;
  return (
    <WorkArea step={1}>
      <ModuleFrame title="Рабочие настройки предприятия">
        {read.error && <Notice kind="warning">{read.error} {shown && SNAPSHOT_NOTICE}</Notice>}
        {shown && <CompanyForm key={shown.id} company={shown} />}
      </ModuleFrame>
    </WorkArea>
  );
}
