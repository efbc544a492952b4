// Input held by the sections of an open operation card (a self-check being filled in, a machine
// stop being described or sent), collected by the board so that closing the card or switching to
// another operation asks first. Sections outside a card report to nobody.
import { createContext, useContext, useEffect, useId } from 'react';

export type CardInputReport = (id: string, holding: boolean) => void;

export const CardInputContext = createContext<CardInputReport | null>(null);

export function useCardInput(holding: boolean): void {
  const report = useContext(CardInputContext);
  const id = useId();
  useEffect(() => {
    report?.(id, holding);
  }, [report, id, holding]);
  useEffect(() => () => report?.(id, false), [report, id]);
}
