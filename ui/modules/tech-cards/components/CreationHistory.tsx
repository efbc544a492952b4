import { useState } from 'react';
import { Button } from '../../../frame/components/Button';
import { Notice } from '../../../frame/components/Notice';
import { readCards, type Scope } from '../api';
import { adoptCreation, listCreations, unknownCards } from '../creation';
import { CREATE } from '../texts';

/** Creations of unknown outcome: the catalogue is checked for the card, which can then be adopted. */
export function CreationHistory({ actor, scope, onOpen }: { actor: number; scope: Scope; onOpen(id: number): void }) {
  const list = listCreations(actor, scope.organization);
  const open = unknownCards(list);
  const [found, setFound] = useState<Record<string, number | null>>({});
  const [message, setMessage] = useState<string | null>(null);
  if (open.length === 0 && !list.error) return null;

  const check = async (key: string, code: string, version: number) => {
    setMessage(null);
    try {
      const cards = await readCards(scope, { code });
      setFound((f) => ({ ...f, [key]: cards.find((c) => c.version === version)?.id ?? null }));
    } catch (error) {
      setMessage(error instanceof Error ? error.message : String(error));
    }
  };

  return (
    <section className="tc-card" aria-label={CREATE.history}>
      <h3>{CREATE.history}</h3>
      {list.error && <Notice kind="refusal">{list.error}</Notice>}
      <ul className="tc-list">
        {open.map(({ key, record }) => {
          const code = String(record.body.code);
          const version = Number(record.body.version);
          const card = found[key];
          return (
            <li key={key} className="tc-row">
              <span>{`${code} · v${version} · ${String(record.body.name)}`}</span>
              <Button variant="ghost" onClick={() => void check(key, code, version)}>{CREATE.check}</Button>
              {typeof card === 'number' && (
                <Button onClick={() => void adoptCreation(actor, scope.organization, key, card).then(() => onOpen(card)).catch((e: Error) => setMessage(e.message))}>
                  {CREATE.adopt}
                </Button>
              )}
              {card === null && <span className="tc-muted">{CREATE.answerUnconfirmed}</span>}
            </li>
          );
        })}
      </ul>
      {message && <Notice kind="refusal">{message}</Notice>}
    </section>
  );
}
