import { useState, type ReactNode } from 'react';

// Long lists draw only the rows in view (plus a margin) inside a scrolling box of fixed row height, so a few
// thousand lots or signals cost no more than a screenful.

const OVERSCAN = 8;

interface WindowProps<T> {
  items: T[];
  rowHeight: number;
  /** Height of the scrolling box in pixels. */
  height: number;
  render(item: T, index: number): ReactNode;
}

function useWindow(count: number, rowHeight: number, height: number) {
  const [top, setTop] = useState(0);
  const start = Math.max(0, Math.floor(top / rowHeight) - OVERSCAN);
  const end = Math.min(count, Math.ceil((top + height) / rowHeight) + OVERSCAN);
  return { start, end, before: start * rowHeight, after: (count - end) * rowHeight, onScroll: (e: { currentTarget: HTMLElement }) => setTop(e.currentTarget.scrollTop) };
}

/** A windowed table body: spacer rows keep the scroll height of the whole list. */
export function WindowedTable<T>({ items, rowHeight, height, render, head, columns, tableClass = 'fixed' }: WindowProps<T> & { head: ReactNode; columns: number; tableClass?: string }) {
  const w = useWindow(items.length, rowHeight, height);
  return (
    <div className="windowed" style={{ maxHeight: height }} onScroll={w.onScroll}>
      <table className={`wip-table ${tableClass}`}>
        <thead>{head}</thead>
        <tbody>
          {w.before > 0 && <tr aria-hidden="true" style={{ height: w.before }}><td colSpan={columns} /></tr>}
          {items.slice(w.start, w.end).map((item, i) => render(item, w.start + i))}
          {w.after > 0 && <tr aria-hidden="true" style={{ height: w.after }}><td colSpan={columns} /></tr>}
        </tbody>
      </table>
    </div>
  );
}

/** A windowed plain list. */
export function WindowedList<T>({ items, rowHeight, height, render }: WindowProps<T>) {
  const w = useWindow(items.length, rowHeight, height);
  return (
    <div className="windowed" style={{ maxHeight: height }} onScroll={w.onScroll}>
      <ul style={{ paddingTop: w.before, paddingBottom: w.after }}>{items.slice(w.start, w.end).map((item, i) => render(item, w.start + i))}</ul>
    </div>
  );
}
