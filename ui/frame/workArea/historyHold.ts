// The first listener of history steps: installed when the frame loads, before the router listens,
// so that the leave guard of a work page can hold a step before any screen changes.

export type PopHold = (event: PopStateEvent) => boolean;

let hold: PopHold | null = null;

/** Sets the function that decides whether a history step is held (true) or goes to the router. */
export function setPopHold(next: PopHold | null): void {
  hold = next;
}

if (typeof window !== 'undefined') {
  window.addEventListener(
    'popstate',
    (event) => {
      if (hold?.(event)) event.stopImmediatePropagation();
    },
    true,
  );
}
