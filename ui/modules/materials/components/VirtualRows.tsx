import { useRef, type ReactNode } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';

/**
 * A long list that renders only the rows in view. Rows have one fixed height; the list scrolls
 * inside its own box so a page with 20,000 rows stays light.
 */
export function VirtualRows<T>({ rows, rowHeight, height = 420, label, render }: {
  rows: T[];
  rowHeight: number;
  height?: number;
  label: string;
  render: (row: T, index: number) => ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => box.current,
    estimateSize: () => rowHeight,
    overscan: 8,
    // Without a measured box (first paint, tests) show the first screenful.
    initialRect: { width: 1000, height },
  });
  return (
    <div ref={box} className="virtual-rows" role="list" aria-label={label} style={{ maxHeight: height, overflowY: 'auto' }}>
      <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
        {virtualizer.getVirtualItems().map((v) => (
          <div
            key={v.key}
            role="listitem"
            className="virtual-row"
            style={{ position: 'absolute', top: 0, left: 0, right: 0, height: rowHeight, transform: `translateY(${v.start}px)` }}
          >
            {render(rows[v.index]!, v.index)}
          </div>
        ))}
      </div>
    </div>
  );
}
