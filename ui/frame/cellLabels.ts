// Gives every body cell of every table the title of its column (data-label), so the
// narrow-screen stylesheet can show each cell with its heading.

function ownSection(table: HTMLTableElement, tag: 'THEAD' | 'TBODY'): HTMLTableSectionElement[] {
  return Array.from(table.children).filter((child): child is HTMLTableSectionElement => child.tagName === tag);
}

export function labelTable(table: HTMLTableElement): void {
  const head = ownSection(table, 'THEAD')[0];
  const headRows = head ? Array.from(head.rows) : [];
  const lastHeadRow = headRows[headRows.length - 1];
  const titles: string[] = [];
  if (lastHeadRow) {
    let column = 0;
    for (const cell of Array.from(lastHeadRow.cells)) {
      const span = Math.max(1, cell.colSpan || 1);
      const title = cell.tagName === 'TH' ? (cell.textContent ?? '').trim() : '';
      for (let i = 0; i < span; i += 1) titles[column + i] = i === 0 ? title : '';
      column += span;
    }
  }
  for (const body of ownSection(table, 'TBODY')) {
    for (const row of Array.from(body.rows)) {
      let column = 0;
      for (const cell of Array.from(row.cells)) {
        const span = Math.max(1, cell.colSpan || 1);
        if (cell.tagName === 'TD') {
          const title = titles[column] ?? '';
          if (span === 1 && title !== '') {
            if (cell.getAttribute('data-label') !== title) cell.setAttribute('data-label', title);
          } else if (cell.hasAttribute('data-label')) {
            cell.removeAttribute('data-label');
          }
        }
        column += span;
      }
    }
  }
}

export function labelTables(root: Element): void {
  root.querySelectorAll('table').forEach((table) => labelTable(table));
}

/** Watches `root` and relabels its tables once per animation frame after changes. */
export function attachCellLabels(root: Element): () => void {
  let scheduled = 0;
  const observer = new MutationObserver(() => {
    if (scheduled) return;
    scheduled = requestAnimationFrame(() => {
      scheduled = 0;
      labelTables(root);
    });
  });
  labelTables(root);
  observer.observe(root, { childList: true, characterData: true, subtree: true });
  return () => {
    observer.disconnect();
    if (scheduled) cancelAnimationFrame(scheduled);
  };
}
