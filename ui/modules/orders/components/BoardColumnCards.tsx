import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';

/** Up to this many cards a column is drawn whole; a longer one draws only the cards near the view. */
const WHOLE_UP_TO = 60;

/**
 * The cards of one board column. The column keeps its natural height and the page's work area scrolls as
 * before; a long column only mounts the cards in and around the view, so a board of thousands of orders
 * opens at once. Cards may differ in height (wrapped names, the back side) and are measured as drawn.
 */
export function BoardColumnCards<T extends { id: number }>({ items, render }: { items: T[]; render: (item: T) => ReactNode }) {
  if (items.length <= WHOLE_UP_TO) return <>{items.map(render)}</>;
  return <LongColumn items={items} render={render} />;
}

function scrollArea(el: HTMLElement | null): HTMLElement | null {
  return (el?.closest('.work-area') as HTMLElement | null) ?? (document.scrollingElement as HTMLElement | null);
}

function LongColumn<T extends { id: number }>({ items, render }: { items: T[]; render: (item: T) => ReactNode }) {
  const list = useRef<HTMLDivElement>(null);
  // Where the list starts within the scrolled content: what lies above it (header, summary, notices) may change.
  const [margin, setMargin] = useState(0);
  useLayoutEffect(() => {
    const area = scrollArea(list.current);
    if (!list.current || !area) return;
    const top = Math.round(list.current.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop);
    if (top !== margin) setMargin(top);
  });
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scrollArea(list.current),
    estimateSize: () => 140,
    overscan: 6,
    scrollMargin: margin,
    getItemKey: (i) => items[i]!.id,
    // Before the area is measured (first paint) the first screenful is drawn.
    initialRect: { width: 300, height: 900 },
  });
  return (
    <div ref={list} style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
      {virtualizer.getVirtualItems().map((v) => (
        <div key={v.key} data-index={v.index} ref={virtualizer.measureElement}
          style={{ position: 'absolute', top: 0, left: 0, right: 0, transform: `translateY(${v.start - margin}px)` }}>
          {render(items[v.index]!)}
        </div>
      ))}
    </div>
  );
}
