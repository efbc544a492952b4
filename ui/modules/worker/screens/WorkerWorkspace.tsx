import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { sessionGeneration, TransportError } from '../../../frame/api/client';
import { synchroniseQueue } from '../../../frame/journal/offlineQueue';
import { Button } from '../../../frame/components/Button';
import { LoadingView } from '../../../frame/components/LoadingView';
import { Notice } from '../../../frame/components/Notice';
import { useAuth } from '../../../frame/session/SessionProvider';
import { useMembership } from '../../../frame/scope/useScope';
import { WorkArea } from '../../../frame/workArea/WorkArea';
import { readWorkspaces } from '../api';
import { HandoverMessages } from '../components/HandoverMessages';
import { AdditionalTasksTab } from '../extras';
import { parseAssignmentLink, type AssignmentLink } from '../link';
import { FRAME_TEXT } from '../texts';
import { chooseWorkspace, readPreference, writePreference, type ModeKey, type Workspaces } from '../workspaces';
import { OperationsBoard } from './OperationsBoard';
import '../worker.css';

type Load = { state: 'loading' } | { state: 'error'; text: string } | { state: 'ready'; ws: Workspaces };

/** "/mobile": the member's workspaces, the assignment link and the open workspace. */
export default function WorkerWorkspace() {
  return (
    <WorkArea>
      <Workspace />
    </WorkArea>
  );
}

function Workspace() {
  const { me, orgId } = useAuth();
  const membership = useMembership();
  const location = useLocation();
  const navigate = useNavigate();
  const link = useMemo(() => parseAssignmentLink(location.search), [location.search]);
  const linkText = JSON.stringify(link);
  const [pending, setPending] = useState(false);
  const [followed, setFollowed] = useState<AssignmentLink>(link);
  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const [round, setRound] = useState(0);
  const [mode, setMode] = useState<ModeKey | null>(null);
  const [asked, setAsked] = useState(false);
  const [preferenceNote, setPreferenceNote] = useState('');
  const generation = sessionGeneration();
  // The workspaces last confirmed, with the user and organisation they were confirmed for.
  const confirmed = useRef<{ user: number; organization: number; ws: Workspaces } | null>(null);
  const user = me?.id ?? null;

  // A changed link is followed only while nothing is being entered.
  useEffect(() => {
    if (!pending) setFollowed(JSON.parse(linkText) as AssignmentLink);
  }, [linkText, pending]);
  const held = pending && linkText !== JSON.stringify(followed);

  const followedText = JSON.stringify(followed);
  useEffect(() => {
    const current = JSON.parse(followedText) as AssignmentLink;
    if (orgId === null || user === null || current.kind === 'malformed' || current.kind === 'several') return undefined;
    let live = true;
    setLoad({ state: 'loading' });
    readWorkspaces(orgId, current)
      .then((ws) => {
        if (!live) return;
        confirmed.current = { user, organization: orgId, ws };
        setLoad({ state: 'ready', ws });
        const choice = chooseWorkspace(ws, current, readPreference(user, orgId));
        setAsked(choice.kind === 'ask');
        setMode(choice.kind === 'open' ? choice.mode : null);
      })
      .catch((e: unknown) => {
        if (!live) return;
        // Without a connection, leaving a linked card keeps the workspaces this page already confirmed
        // for the same user and organisation; another organisation's never stand in for them.
        const kept = confirmed.current;
        if (e instanceof TransportError && current.kind === 'none' && kept && kept.user === user && kept.organization === orgId) {
          setLoad({ state: 'ready', ws: { modes: kept.ws.modes, surfaces: null } });
          return;
        }
        setLoad({ state: 'error', text: e instanceof Error && e.message ? e.message : FRAME_TEXT.invalidList });
      });
    return () => {
      live = false;
    };
  }, [orgId, user, generation, followedText, round]);

  // What waits on the device is sent on entry and whenever the connection returns, in every workspace.
  useEffect(() => {
    if (orgId === null || user === null) return undefined;
    const send = () => {
      if (navigator.onLine !== false) void synchroniseQueue(user, orgId).catch(() => undefined);
    };
    send();
    window.addEventListener('online', send);
    return () => window.removeEventListener('online', send);
  }, [orgId, user]);

  const withoutLink = useCallback(() => navigate({ pathname: '/mobile', search: '' }), [navigate]);
  const openTask = useCallback((id: number) => navigate({ pathname: '/mobile', search: `?task=${id}` }), [navigate]);

  if (orgId === null || user === null) return <LoadingView />;
  if (followed.kind === 'malformed' || followed.kind === 'several') {
    return (
      <Notice kind="refusal" actions={<Button onClick={withoutLink}>{FRAME_TEXT.withoutLink}</Button>}>
        {followed.kind === 'malformed' ? FRAME_TEXT.malformed : FRAME_TEXT.several}
      </Notice>
    );
  }
  if (load.state === 'loading') return <LoadingView />;
  if (load.state === 'error') {
    return (
      <Notice kind="refusal" actions={<><Button onClick={() => setRound((n) => n + 1)}>{FRAME_TEXT.retry}</Button><Button onClick={withoutLink}>{FRAME_TEXT.withoutLink}</Button></>}>
        {load.text}
      </Notice>
    );
  }
  const ws = load.ws;
  const choice = chooseWorkspace(ws, followed, readPreference(user, orgId));
  if (choice.kind === 'none') {
    return <Notice kind="info"><strong>{FRAME_TEXT.noModes}</strong><br />{FRAME_TEXT.noModesDetail}</Notice>;
  }
  if (choice.kind === 'refused') return <Notice kind="refusal">{choice.text}</Notice>;

  const switchTo = (key: ModeKey) => {
    if (pending) return;
    const m = ws.modes.find((x) => x.key === key)!;
    setMode(key);
    setAsked(false);
    setPreferenceNote(writePreference(user, orgId, m) ? '' : FRAME_TEXT.preferenceFailed);
  };

  if (asked && mode === null) {
    return (
      <section className="card worker-choice" aria-label={FRAME_TEXT.chooseHeading}>
        <h2>{FRAME_TEXT.chooseHeading}</h2>
        <p>{FRAME_TEXT.chooseText}</p>
        <div className="actions">
          {(choice.kind === 'ask' ? choice.options : []).map((m) => (
            <Button key={m.key} variant="primary" onClick={() => { setMode(m.key); setAsked(false); }}>{m.title}</Button>
          ))}
        </div>
      </section>
    );
  }
  const open = mode ?? (choice.kind === 'open' ? choice.mode : ws.modes[0]!.key);
  const openMode = ws.modes.find((m) => m.key === open);
  const linkedTask = followed.kind === 'task' && !followed.additional ? followed.task : null;
  const linkedAdditional = followed.kind === 'task' && followed.additional ? followed.task : null;

  return (
    <div className="worker-workspace">
      {held && <Notice kind="warning">{FRAME_TEXT.pendingLink}</Notice>}
      {preferenceNote && <Notice kind="warning">{preferenceNote}</Notice>}
      <HandoverMessages organization={orgId} />
      {ws.modes.length > 1 && (
        <div className="worker-tabs worker-modes" role="tablist" aria-label="Рабочие места">
          {ws.modes.map((m) => (
            <button key={m.key} type="button" role="tab" aria-selected={m.key === open} disabled={pending && m.key !== open} onClick={() => switchTo(m.key)}>
              {m.title}
            </button>
          ))}
        </div>
      )}
      {open === 'worker' && (
        <OperationsBoard organization={orgId} user={user} zone={membership?.timezone} linkedTask={linkedTask}
          onOpenTask={openTask} onCloseTask={withoutLink} onPending={setPending} />
      )}
      {open === 'additional' && <AdditionalTasksTab organizationId={orgId} linkedTask={linkedAdditional} />}
      {open !== 'worker' && open !== 'additional' && (
        <section className="card" aria-label={openMode?.title}>
          <h2>{openMode?.title}</h2>
          <p className="muted">{FRAME_TEXT.emptyMode}</p>
        </section>
      )}
    </div>
  );
}
