import { useId, type ReactNode, type SelectHTMLAttributes } from 'react';

/** A select with its own label (its whole accessible name). */
export function SelectField({ label, children, className, ...select }: SelectHTMLAttributes<HTMLSelectElement> & { label: string; children: ReactNode }) {
  const id = useId();
  return (
    <div className={['field', className].filter(Boolean).join(' ')}>
      <label htmlFor={id}><span>{label}</span></label>
      <select id={id} className="select" {...select}>{children}</select>
    </div>
  );
}
