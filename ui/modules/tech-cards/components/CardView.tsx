import { useCallback, useEffect, useState } from 'react';
import { MaterialNorms } from './MaterialNorms';
import { Link } from 'react-router';
import { Button } from '../../../frame/components/Button';
import { StatusBadge } from '../../../frame/components/Feedback';
import { Notice } from '../../../frame/components/Notice';
import type { CommandScope } from '../../../frame/journal';
import type { Places, Scope } from '../api';
import { ruDecimal } from '../format';
import { acceptTransition, checkTransition, lifecycleRecord, runTransition, type LifecycleAction } from '../lifecycle';
import { pendingSteps, stepDeleteCommand } from '../commands';
import { LIFECYCLE, PAGE, STEP } from '../texts';
import { STATUS_LABEL, type Card, type Step } from '../types';
import { BalanceSection } from './BalanceSection';
import { NewVersion } from './NewVersion';
import { RouteTable } from './RouteTable';
import { StepEditor } from './StepEditor';
import { VisibilitySection } from './VisibilitySection';
import { WorkElements } from './WorkElements';

interface Props {
  /** Focus the material norms once shown (the page's "#material-norms" address). */
  focusNorms: boolean;
  command: CommandScope;
  scope: Scope;
  card: Card;
  places: Places | null;
  onboarding: boolean;
  /** Reads the card again (and the product's versions); resolves when done. */
  reload(): Promise<void>;
  onOpen(id: number): void;
  onPublished(card: Card): void;
  onEditing(open: boolean): void;
}

const TONE = { draft: 'neutral', review: 'warn', published: 'ok', archived: 'neutral' } as const;

export function CardView({ focusNorms, command, scope, card, places, onboarding, reload, onOpen, onPublished, onEditing }: Props) {
  const [editing, setEditing] = useState<{ step: Step | null } | null>(null);
  const [normsOpen, setNormsOpen] = useState(false);
  const [editorPending, setEditorPending] = useState(false);
  const [notice, setNotice] = useState<{ kind: 'info' | 'refusal' | 'warning'; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [held, setHeld] = useState(() => lifecycleRecord(command.actor, scope) !== null);
  const own = card.site === scope.site;
  const steps = card.steps ?? [];
  const keep = onboarding ? '&from=onboarding' : '';

  useEffect(() => onEditing(editing !== null || normsOpen), [editing, normsOpen, onEditing]);
  const open = (step: Step | null) => setEditing({ step });
  const close = () => setEditing(null);
  const onNormsEditing = useCallback((o: boolean) => setNormsOpen(o), []);
  const onPending = useCallback((p: boolean) => setEditorPending(p), []);

  const act = async (action: LifecycleAction) => {
    if (editing || normsOpen) return setNotice({ kind: 'refusal', text: PAGE.lifecycleBlocked });
    setBusy(true);
    setNotice(null);
    try {
      const done = await runTransition(command.actor, scope, card, action);
      if (done.text) setNotice({ kind: 'info', text: done.text });
      if (action === 'publish') onPublished(done.card);
      await reload();
    } catch (error) {
      setHeld(lifecycleRecord(command.actor, scope) !== null);
      setNotice({ kind: 'refusal', text: error instanceof Error ? error.message : String(error) });
    } finally {
      setBusy(false);
    }
  };

  const settleHeld = async (accept: boolean) => {
    setBusy(true);
    try {
      if (accept) await acceptTransition(command.actor, scope);
      else if (!(await checkTransition(command.actor, scope))) return setNotice({ kind: 'warning', text: LIFECYCLE.checkStatus });
      setHeld(false);
      setNotice({ kind: 'info', text: LIFECYCLE.plantConfirmed });
      await reload();
    } catch (error) {
      setNotice({ kind: 'refusal', text: error instanceof Error ? error.message : String(error) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="tc-card" aria-label={`${card.code} · v${card.version}`}>
      <h2>{`${card.code} · v${card.version}`} <StatusBadge tone={TONE[card.status]}>{STATUS_LABEL[card.status]}</StatusBadge></h2>
      <p className="tc-num" style={{ textAlign: 'left' }}>
        {`${STATUS_LABEL[card.status]} · рев. ${card.revision} · Σ ${ruDecimal(card.estimate_1)} / ${ruDecimal(card.estimate_100)} мин`}
      </p>
      {!own && <Notice>{`${card.name}. ${PAGE.masterNote}`}</Notice>}
      <div className="tc-row">
        <Link to={`/products?product=${card.product}${keep}`}>{PAGE.productLink}</Link>
        {card.status === 'published' && card.is_active
          ? <Link to={`/planning?product=${card.product}&card=${card.id}${keep}`}>{PAGE.orderLink}</Link>
          : <span className="tc-muted">{PAGE.orderNeedsPublished}</span>}
      </div>

      {own && card.status === 'draft' && <p>{LIFECYCLE.draft}</p>}
      {own && card.status === 'review' && <p>{LIFECYCLE.review}</p>}
      {own && card.status === 'draft' && steps.length === 0 && (
        <Notice><strong>{LIFECYCLE.emptyTitle}</strong> {LIFECYCLE.emptyText}</Notice>
      )}
      {held && (
        <Notice kind="warning" actions={<>
          <Button busy={busy} onClick={() => void settleHeld(false)}>{LIFECYCLE.checkStatus}</Button>
          <Button onClick={() => void settleHeld(true)}>{LIFECYCLE.acceptStatus}</Button>
        </>}>{LIFECYCLE.checkStatus}</Notice>
      )}
      {own && card.can_manage_steps !== undefined && (card.status === 'draft' || card.status === 'review') && !held && (
        <div className="tc-row">
          {card.status === 'draft' && (
            <Button busy={busy} disabled={steps.length === 0} onClick={() => void act('submit')}>{LIFECYCLE.submit}</Button>
          )}
          <Button variant="primary" busy={busy} disabled={steps.length === 0} onClick={() => void act('publish')}>{LIFECYCLE.publish}</Button>
          {steps.length === 0 && <span className="tc-muted">{LIFECYCLE.needStep}</span>}
        </div>
      )}
      {notice && <Notice kind={notice.kind}>{notice.text}</Notice>}

      {!editing && pendingSteps(command, card.id).map((p) => (
        <Notice key={p} kind="warning" actions={<Button busy={busy} onClick={() => {
          const step = p === 'new' ? null : steps.find((s) => s.id === p);
          if (step !== undefined) return open(step);
          // The step is gone from the card: only its deletion can be pending; check it here.
          setBusy(true);
          stepDeleteCommand.resume(command, { operation: 'delete', tech_card: card.id, step: p as number })
            .then(() => reload())
            .catch((error: Error) => setNotice({ kind: 'refusal', text: error.message }))
            .finally(() => setBusy(false));
        }}>{STEP.check}</Button>}>
          {`${STEP.busy} ${p === 'new' ? 'Новая операция' : steps.find((s) => s.id === p)?.name ?? `Шаг №${p}`}.`}
        </Notice>
      ))}
      <RouteTable card={card} onEdit={(s) => open(s)} />
      {card.can_manage_steps && !editing && <div><Button onClick={() => open(null)}>Добавить операцию</Button></div>}
      {editing && places && (
        <StepEditor
          key={editing.step?.id ?? 'new'}
          scope={command}
          card={card}
          step={editing.step}
          places={places}
          onPending={onPending}
          onClose={() => !editorPending && close()}
          onDone={(what) => {
            close();
            setNotice(what === 'saved' ? { kind: 'info', text: LIFECYCLE.stepSaved } : null);
            void reload();
          }}
        />
      )}
      <MaterialNorms command={command} scope={scope} card={card} focus={focusNorms} onEditing={onNormsEditing} onChanged={() => void reload()} />
      {card.can_manage_steps && steps.length > 0 && <WorkElements scope={scope} card={card} onAdded={() => void reload()} />}
      {own && card.can_create_version && <NewVersion scope={command} card={card} onOpen={onOpen} />}
      {own && card.can_balance_elements && <BalanceSection scope={command} card={card} onOpen={onOpen} />}
      {own && scope.site === null && <VisibilitySection scope={command} card={card.id} />}
    </div>
  );
}
