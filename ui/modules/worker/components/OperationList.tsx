import { useRef, type ReactNode } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import type { Operation } from '../api';

const PLAIN_UP_TO = 40;

/** The operations; a long list scrolls in its own box and renders only the rows in view. */
export function OperationList({ items, render }: { items: Operation[]; render: (op: Operation) => ReactNode }) {
  if (items.length <= PLAIN_UP_TO) {
    return <div className="worker-ops">{items.map((op) => <div key={op.id} className="worker-op-wrap">{render(op)}</div>)}</div>;
  }
  return <LongList items={items} render={render} />;
}

function LongList({ items, render }: { items: Operation[]; render: (op: Operation) => ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => box.current,
    estimateSize: () => 180,
    overscan: 4,
    getItemKey: (i) => items[i]!.id,
    initialRect: { width: 400, height: 700 },
  });
  return (
    <div ref={box} className="worker-ops worker-ops-long">
      <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
        {virtualizer.getVirtualItems().map((v) => (
          <div key={v.key} data-index={v.index} ref={virtualizer.measureElement} className="worker-op-wrap"
            style={{ position: 'absolute', top: 0, left: 0, right: 0, transform: `translateY(${v.start}px)` }}>
            {render(items[v.index]!)}
          </div>
        ))}
      </div>
    </div>
  );
}
