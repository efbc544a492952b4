import { useEffect, useState, type RefObject } from 'react';

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), summary, [tabindex]:not([tabindex="-1"])';

/** While the narrow-screen menu is open, Tab cycles inside it and Escape closes it. */
export function useDrawerFocus(rail: RefObject<HTMLElement | null>, open: boolean, close: () => void): void {
  useEffect(() => {
    if (!open || !rail.current) return;
    const box = rail.current;
    box.querySelector<HTMLElement>(FOCUSABLE)?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        close();
        return;
      }
      if (event.key !== 'Tab') return;
      const items = Array.from(box.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => el.offsetParent !== null || el === document.activeElement);
      if (items.length === 0) return;
      const first = items[0]!;
      const last = items[items.length - 1]!;
      if (event.shiftKey && (document.activeElement === first || !box.contains(document.activeElement))) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (document.activeElement === last || !box.contains(document.activeElement))) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [rail, open, close]);
}

function somethingHoldsTheBar(): boolean {
  if (document.querySelector('[role="dialog"]')) return true;
  const active = document.activeElement;
  if (active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement || active instanceof HTMLSelectElement) return true;
  const viewport = window.visualViewport;
  return !!viewport && viewport.height < window.innerHeight * 0.75;
}

/** On narrow screens the top bar hides while the content scrolls down and returns on a scroll up. */
export function useHidingTopBar(content: RefObject<HTMLElement | null>, menuOpen: boolean): boolean {
  const [hidden, setHidden] = useState(false);
  useEffect(() => {
    const box = content.current;
    if (!box) return;
    let anchor = box.scrollTop;
    const onScroll = () => {
      const top = box.scrollTop;
      const narrow = !window.matchMedia?.('(min-width: 901px)').matches;
      if (!narrow || menuOpen || somethingHoldsTheBar()) {
        setHidden(false);
        anchor = top;
        return;
      }
      if (top > anchor) {
        if (top - anchor >= 20 && top >= 48) setHidden(true);
        if (hidden) anchor = top;
      } else if (anchor - top >= 8) {
        setHidden(false);
        anchor = top;
      }
    };
    box.addEventListener('scroll', onScroll, { passive: true });
    return () => box.removeEventListener('scroll', onScroll);
  }, [content, menuOpen, hidden]);
  return hidden;
}
