import { useCallback, useRef } from 'react';

/**
 * Tickets for reads whose answers may arrive out of order: each call starts a new read and gives a
 * check that stays true only while no later read has started. A slow answer for a step or
 * organisation the user has already left is then dropped instead of shown under the new one.
 */
export function useLatestRead(): () => () => boolean {
  const seq = useRef(0);
  return useCallback(() => {
    const mine = ++seq.current;
    return () => seq.current === mine;
  }, []);
}
