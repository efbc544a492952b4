import { createElement, lazy } from 'react';

/** A route's screen that its module has not filled yet: the page frame with its title, loaded on demand. */
export function emptyFrame(title: string) {
  return lazy(() =>
    import('../layout/ModuleFrame').then((m) => ({ default: () => createElement(m.ModuleFrame, { title }) })),
  );
}
