import { useEffect, useMemo, useRef, useState } from 'react';
import { sessionGeneration } from '../../../frame/api/client';
import { Button } from '../../../frame/components/Button';
import { Dialog } from '../../../frame/components/Dialog';
import { Field } from '../../../frame/components/Field';
import { useAuth } from '../../../frame/session/SessionProvider';
import { useFormReport } from '../../../frame/workArea/WorkArea';
import { postLine, readChoices, readCreated, type Choices } from './api';
import {
  cardLabel, cardLink, createCardLink, defaultCard, lineBodies, publishedCards, validate, type Form, type Line,
} from './lines';
import { sendLines } from './send';
import { CREATE_TEXT } from './texts';

export interface CreateOrderDialogProps {
  organization: number;
  /** The plant of a plant's dialog: its products and cards only, and every answer checked against it. */
  plant: number | null;
  /** The plant offered first in the organisation's dialog. */
  initialSite?: number | null;
  /** Product and card chosen in advance (from the page address). */
  initial?: { product: number | null; card: number | null };
  /** The ids of the confirmed lines, all of them. */
  onCreated(ids: number[]): void;
  onClose(): void;
}

const newLine = (): Line => ({ product: null, qty: '1', card: null });

type Sending = { state: 'idle' } | { state: 'sending'; done: number } | { state: 'failed'; text: string };

/** "Создать заказ": the lines of one grouped order, sent one by one; a failure locks the dialog. */
export function CreateOrderDialog(props: CreateOrderDialogProps) {
  const { orgId } = useAuth();
  const [group] = useState(() => crypto.randomUUID());
  const [choices, setChoices] = useState<Choices | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [form, setForm] = useState<Form>({ name: '', due: '', site: props.plant ?? props.initialSite ?? null, lines: [newLine()] });
  const [refusal, setRefusal] = useState<string | null>(null);
  const [sending, setSending] = useState<Sending>({ state: 'idle' });
  // The organisation and session when the chain started; a switch between lines stops it.
  const org = useRef(orgId);
  org.current = orgId;

  useEffect(() => {
    let live = true;
    readChoices(props.organization, props.plant).then(
      (c) => {
        if (!live) return;
        setChoices(c);
        const product = props.initial?.product ?? null;
        if (product !== null && c.products.some((p) => p.id === product)) {
          const wanted = props.initial?.card ?? null;
          const card = publishedCards(c.cards, product).some((x) => x.id === wanted) ? wanted : defaultCard(c.cards, product);
          setForm((f) => ({ ...f, lines: [{ ...f.lines[0]!, product, card }, ...f.lines.slice(1)] }));
        }
      },
      (e: unknown) => live && setLoadError(e instanceof Error ? e.message : String(e)),
    );
    return () => {
      live = false;
    };
  }, [props.organization, props.plant]); // eslint-disable-line react-hooks/exhaustive-deps

  const busy = sending.state === 'sending';
  const locked = sending.state !== 'idle';
  const dirty = form.name.trim() !== '' || form.due !== '' || form.lines.length > 1 || form.lines.some((l) => l.product !== null || l.qty !== '1');
  useFormReport({ dirty: dirty && sending.state === 'idle', canSave: false, message: CREATE_TEXT.guard, pending: busy });

  const setLine = (i: number, next: Partial<Line>) => setForm((f) => ({ ...f, lines: f.lines.map((l, j) => (j === i ? { ...l, ...next } : l)) }));

  const submit = async () => {
    if (locked || !choices) return;
    const refused = validate(form, choices.cards, choices.products, props.plant);
    setRefusal(refused);
    if (refused) return;
    const bodies = lineBodies(form, group, props.organization);
    setSending({ state: 'sending', done: 0 });
    const result = await sendLines(bodies, group, {
      post: (b) => postLine(b, props.plant !== null),
      read: (id) => readCreated(props.organization, props.plant!, id),
      context: () => `${org.current}:${sessionGeneration()}`,
      plant: props.plant !== null,
      onProgress: (done) => setSending({ state: 'sending', done }),
    });
    if (result.ok) props.onCreated(result.ids);
    else setSending({ state: 'failed', text: result.text });
  };

  const products = useMemo(() => [...(choices?.products ?? [])].sort((a, b) => a.code.localeCompare(b.code)), [choices]);
  const footer = (
    <>
      <Button variant="ghost" disabled={busy} onClick={props.onClose}>{CREATE_TEXT.close}</Button>
      <Button variant="primary" busy={busy} disabled={locked || !choices} onClick={() => void submit()}>{CREATE_TEXT.submit}</Button>
    </>
  );
  return (
    // Escape and the backdrop never close it: typed lines are kept until closed by its own button.
    <Dialog title={CREATE_TEXT.title} onClose={props.onClose} pending footer={footer}>
      <p className="caption">{CREATE_TEXT.lead}</p>
      {loadError && <p className="field-error" role="alert">{loadError}</p>}
      {!choices && !loadError && <p role="status">{CREATE_TEXT.loading}</p>}
      <fieldset disabled={locked} className="orders-create">
        <Field label={CREATE_TEXT.name} value={form.name} required onChange={(e) => setForm((f) => ({ ...f, name: e.target.value }))} />
        <Field label={CREATE_TEXT.due} type="date" value={form.due} required onChange={(e) => setForm((f) => ({ ...f, due: e.target.value }))} />
        {props.plant === null && (
          <label className="field">
            <span>{CREATE_TEXT.plant}</span>
            <select value={form.site ?? ''} onChange={(e) => setForm((f) => ({ ...f, site: e.target.value === '' ? null : Number(e.target.value) }))}>
              <option value="">—</option>
              {(choices?.sites ?? []).map((s) => <option key={s.id} value={s.id}>{s.name}</option>)}
            </select>
          </label>
        )}
        {form.lines.map((line, i) => (
          <LineFields
            key={i}
            n={i + 1}
            line={line}
            choices={choices}
            products={products}
            removable={form.lines.length > 1}
            onChange={(next) => setLine(i, next)}
            onRemove={() => setForm((f) => ({ ...f, lines: f.lines.filter((_, j) => j !== i) }))}
          />
        ))}
        <Button onClick={() => setForm((f) => ({ ...f, lines: [...f.lines, newLine()] }))}>{CREATE_TEXT.addLine}</Button>
      </fieldset>
      {refusal && <p className="field-error" role="alert">{refusal}</p>}
      {sending.state === 'sending' && <p role="status">{CREATE_TEXT.sending(sending.done, form.lines.length)}</p>}
      {sending.state === 'failed' && <p className="field-error" role="alert">{sending.text}</p>}
    </Dialog>
  );
}

interface LineProps {
  n: number;
  line: Line;
  choices: Choices | null;
  products: Choices['products'];
  removable: boolean;
  onChange(next: Partial<Line>): void;
  onRemove(): void;
}

function LineFields({ n, line, choices, products, removable, onChange, onRemove }: LineProps) {
  const cards = choices ? publishedCards(choices.cards, line.product) : [];
  const all = choices && line.product !== null ? choices.cards.filter((c) => c.product === line.product) : [];
  return (
    <fieldset className="orders-create-line">
      <legend>{`Изделие ${n}`}</legend>
      <label className="field">
        <span>{CREATE_TEXT.product}</span>
        <select
          value={line.product ?? ''}
          onChange={(e) => {
            const product = e.target.value === '' ? null : Number(e.target.value);
            onChange({ product, card: choices ? defaultCard(choices.cards, product) : null });
          }}
        >
          <option value="">—</option>
          {products.map((p) => <option key={p.id} value={p.id}>{`${p.code} · ${p.name}`}</option>)}
        </select>
      </label>
      <Field label={CREATE_TEXT.qty} type="number" step="0.01" min="0.01" value={line.qty} onChange={(e) => onChange({ qty: e.target.value })} />
      {line.product !== null && cards.length === 0 ? (
        <div className="notice">
          <p>{CREATE_TEXT.noCard}</p>
          <ul>
            {all.length === 0 ? (
              <li><a href={createCardLink(line.product)} target="_blank" rel="noopener noreferrer">{CREATE_TEXT.createCard}</a></li>
            ) : (
              all.map((c) => {
                const link = cardLink(c);
                return <li key={c.id}><a href={link.href} target="_blank" rel="noopener noreferrer">{`${cardLabel(c)} · ${link.label}`}</a></li>;
              })
            )}
          </ul>
        </div>
      ) : (
        <label className="field">
          <span>{CREATE_TEXT.card}</span>
          <select value={line.card ?? ''} onChange={(e) => onChange({ card: e.target.value === '' ? null : Number(e.target.value) })}>
            <option value="">—</option>
            {cards.map((c) => <option key={c.id} value={c.id}>{cardLabel(c)}</option>)}
          </select>
          <small className="caption">{CREATE_TEXT.cardHint}</small>
        </label>
      )}
      {removable && <Button variant="ghost" onClick={onRemove}>{CREATE_TEXT.removeLine}</Button>}
    </fieldset>
  );
}
