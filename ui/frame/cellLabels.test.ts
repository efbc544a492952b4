import { describe, expect, it, vi } from 'vitest';
import { attachCellLabels, labelTables } from './cellLabels';

function labels(root: Element): (string | null)[][] {
  return Array.from(root.querySelectorAll(':scope > table > tbody > tr')).map((row) =>
    Array.from(row.children).map((cell) => cell.getAttribute('data-label')),
  );
}

describe('table cell labelling', () => {
  it('labels body cells by the last head row and skips spanned cells', () => {
    const root = document.createElement('div');
    root.innerHTML = `
      <table>
        <thead>
          <tr><th colspan="4">Заказ</th></tr>
          <tr><th> Номер </th><th>Изделие</th><th></th><th>Кол-во</th></tr>
        </thead>
        <tbody>
          <tr><td>1</td><td>Вал</td><td>x</td><td>5</td></tr>
          <tr><td colspan="2" data-label="old">Итого</td><td>x</td><td>7</td></tr>
          <tr><th>Строка</th><td>Вал</td><td>y</td><td>9</td></tr>
        </tbody>
      </table>`;
    labelTables(root);
    expect(labels(root)).toEqual([
      ['Номер', 'Изделие', null, 'Кол-во'],
      [null, null, 'Кол-во'],
      [null, 'Изделие', null, 'Кол-во'],
    ]);
  });

  it('leaves nested tables to their own head', () => {
    const root = document.createElement('div');
    root.innerHTML = `
      <table><thead><tr><th>Внешняя</th></tr></thead>
        <tbody><tr><td><table><tbody><tr><td>внутри</td></tr></tbody></table></td></tr></tbody></table>`;
    labelTables(root);
    const cells = root.querySelectorAll('td');
    expect(cells[0]!.getAttribute('data-label')).toBe('Внешняя');
    expect(cells[1]!.getAttribute('data-label')).toBeNull();
  });

  it('relabels once per animation frame after changes', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
    const root = document.createElement('div');
    root.innerHTML = '<table><thead><tr><th>А</th></tr></thead><tbody></tbody></table>';
    const detach = attachCellLabels(root);
    const body = root.querySelector('tbody')!;
    body.insertAdjacentHTML('beforeend', '<tr><td>1</td></tr>');
    body.insertAdjacentHTML('beforeend', '<tr><td>2</td></tr>');
    await Promise.resolve();
    expect(frames).toHaveLength(1);
    frames[0]!(0);
    expect(Array.from(root.querySelectorAll('td')).map((td) => td.getAttribute('data-label'))).toEqual(['А', 'А']);
    detach();
    vi.unstubAllGlobals();
  });
});
