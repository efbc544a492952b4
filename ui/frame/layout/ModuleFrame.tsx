import type { ReactNode } from 'react';

/** The page frame of a work screen: its heading and the content below. */
export function ModuleFrame({ title, eyebrow, children }: { title: string; eyebrow?: string; children?: ReactNode }) {
  return (
    <section className="page" data-module-frame="">
      {eyebrow && <p className="eyebrow">{eyebrow}</p>}
      <h1>{title}</h1>
      {children}
    </section>
  );
}

export default ModuleFrame;
