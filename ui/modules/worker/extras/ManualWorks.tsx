import { useCallback, useEffect, useState } from 'react';
import { ApiError } from '../../../frame/api/client';
import { Button } from '../../../frame/components/Button';
import { Notice } from '../../../frame/components/Notice';
import { newCommandKey } from '../../../frame/journal';
import { useAuth } from '../../../frame/session/SessionProvider';
import { useOnline } from '../../../frame/net/useOnline';
import { participationMatches, participationReceiptMatches, readManualWorks, readParticipationReceipt, sendParticipation, type ManualWork, type Participation } from './api';
import { localTime } from './format';
import { heldParticipation, holdParticipation, releaseParticipation } from './participation';
import { MANUAL_TEXT } from './texts';
import { useLatestRead } from './useLatest';

export interface ManualWorksTabProps {
  organizationId?: number;
  online?: boolean;
}

/** "Отдельные работы плана": shared one-off works of the published plan and the member's own participation. */
export function ManualWorksTab({ organizationId, online: givenOnline }: ManualWorksTabProps = {}) {
  const online = useOnline(givenOnline);
  const { me, orgId } = useAuth();
  const org = organizationId ?? orgId;
  const actor = me?.id ?? null;
  const [works, setWorks] = useState<ManualWork[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [message, setMessage] = useState<{ ok: boolean; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [, bump] = useState(0);

  const latest = useLatestRead();

  const load = useCallback(async () => {
    const current = latest();
    if (!org) return;
    try {
      const answer = await readManualWorks(org);
      if (!current()) return;
      setWorks(answer);
      setError(null);
    } catch (e) {
      if (current()) setError(e instanceof ApiError ? e.message : MANUAL_TEXT.loadFailed);
    }
  }, [org, latest]);
  useEffect(() => {
    // Another organisation's works are not shown while this one's are read.
    setWorks(null);
    setError(null);
    void load();
  }, [load]);

  const held = actor && org ? heldParticipation(actor, org) : null;

  /** Reads the receipt of the held command; removes the record when it agrees. */
  const confirm = async (record: Participation, text: string): Promise<boolean> => {
    if (!actor || !org) return false;
    const receipt = await readParticipationReceipt(org, record.key);
    if (!participationReceiptMatches(receipt, record)) return false;
    return releaseParticipation(actor, org, text);
  };

  const act = async (work: ManualWork, action: Participation['action']) => {
    if (!actor || !org || busy) return;
    if (heldParticipation(actor, org) !== null) {
      setMessage({ ok: false, text: MANUAL_TEXT.unknown });
      return;
    }
    const record: Participation = { work: work.work_id, key: newCommandKey(), action };
    const text = holdParticipation(actor, org, record);
    if (text === null) {
      setMessage({ ok: false, text: MANUAL_TEXT.keyNotStored });
      bump((n) => n + 1);
      return;
    }
    setBusy(true);
    setMessage(null);
    try {
      const answer = await sendParticipation(org, record);
      if (!participationMatches(answer, record) || !(await confirm(record, text))) throw new Error('unconfirmed');
      setMessage({ ok: true, text: action === 'start' ? MANUAL_TEXT.started : MANUAL_TEXT.finished });
      await load();
    } catch {
      setMessage({ ok: false, text: MANUAL_TEXT.unknown });
    } finally {
      setBusy(false);
      bump((n) => n + 1);
    }
  };

  const check = async () => {
    if (!actor || !org || busy) return;
    const h = heldParticipation(actor, org);
    if (h === null) return;
    if (h === 'damaged') {
      setMessage({ ok: false, text: MANUAL_TEXT.notYet });
      return;
    }
    setBusy(true);
    try {
      const ok = await confirm(h.record, h.text);
      setMessage({ ok, text: ok ? MANUAL_TEXT.checked : MANUAL_TEXT.notYet });
      if (ok) await load();
    } catch {
      setMessage({ ok: false, text: MANUAL_TEXT.notYet });
    } finally {
      setBusy(false);
      bump((n) => n + 1);
    }
  };

  const now = Date.now();
  return (
    <section className="worker-extras worker-manual-tab" aria-label={MANUAL_TEXT.title}>
      <h2>{MANUAL_TEXT.title}</h2>
      {error && <Notice kind="refusal">{error}</Notice>}
      {!online && <Notice kind="warning">{MANUAL_TEXT.offline}</Notice>}
      {held !== null && (
        <Notice
          kind="warning"
          actions={
            <Button onClick={() => void check()} busy={busy} disabled={!online}>
              {MANUAL_TEXT.check}
            </Button>
          }
        >
          {MANUAL_TEXT.unknown}
        </Notice>
      )}
      {message && <Notice kind={message.ok ? 'info' : 'refusal'}>{message.text}</Notice>}
      {works && works.length === 0 && <p className="empty">{MANUAL_TEXT.empty}</p>}
      <ul className="worker-extras-list">
        {works?.map((w) => (
          <li key={w.work_id} className="card" data-testid={`manual-work-${w.work_id}`}>
            <p className="caption">Вне заказа · общий план №{w.plan_id}</p>
            <strong>{w.title}</strong>
            <p>
              {localTime(w.start)} — {localTime(w.end)}
              {w.equipment_id !== null && ` · станок #${w.equipment_id}`}
            </p>
            <p className="caption">
              На общую работу выделено {w.estimated_minutes} мин · исполнителей {w.shared_worker_count}. Это одна задача; объём заказа не создаётся.
            </p>
            <p>
              {MANUAL_TEXT.status[w.participation_status] ?? w.participation_status}
              {w.participation_status !== 'not_started' && ` · ${w.own_labor_minutes} мин`}
            </p>
            {w.participation_status === 'not_started' && (
              <Button variant="primary" disabled={!online || held !== null || now < Date.parse(w.start)} busy={busy} onClick={() => void act(w, 'start')}>
                {MANUAL_TEXT.start}
              </Button>
            )}
            {w.participation_status === 'in_progress' && (
              <Button variant="primary" disabled={!online || held !== null} busy={busy} onClick={() => void act(w, 'finish')}>
                {MANUAL_TEXT.finish}
              </Button>
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}
