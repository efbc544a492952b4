import { useDeferredValue, useMemo, useState } from 'react';
import type { StockItem } from '../types';
import { SelectField } from './SelectField';

/** Options drawn at once; a catalogue of thousands of items is narrowed by the search field. */
export const ITEM_OPTION_LIMIT = 100;

/** A stock item select over a catalogue of any size: a search field narrows the options shown. */
export function ItemSelect({ label, items, value, onChange, disabled, required }: {
  label: string;
  items: StockItem[];
  value: string;
  onChange(value: string): void;
  disabled?: boolean;
  required?: boolean;
}) {
  const [search, setSearch] = useState('');
  const needle = useDeferredValue(search.trim().toLocaleLowerCase('ru'));
  const shown = useMemo(() => {
    const matching = needle === '' ? items : items.filter((i) => `${i.code} ${i.name}`.toLocaleLowerCase('ru').includes(needle));
    const first = matching.slice(0, ITEM_OPTION_LIMIT);
    const chosen = items.find((i) => String(i.id) === value);
    return { options: chosen && !first.includes(chosen) ? [chosen, ...first] : first, more: matching.length > ITEM_OPTION_LIMIT };
  }, [items, needle, value]);
  return (
    <>
      {items.length > ITEM_OPTION_LIMIT && (
        <div className="field">
          <label>
            <span>Поиск: {label.toLocaleLowerCase('ru')}</span>
            <input type="search" value={search} disabled={disabled} onChange={(e) => setSearch(e.target.value)} />
          </label>
        </div>
      )}
      <SelectField label={label} required={required} value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
        <option value="" />
        {shown.options.map((i) => <option key={i.id} value={i.id}>{i.name} ({i.unit})</option>)}
        {shown.more && <option value="" disabled>Уточните поиск: показаны первые {ITEM_OPTION_LIMIT}</option>}
      </SelectField>
    </>
  );
}
