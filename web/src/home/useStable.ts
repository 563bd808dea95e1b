import { useCallback, useRef } from 'react';

/** A function that keeps one identity and always calls the latest `fn` (for memoised children). */
export function useStable<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const ref = useRef(fn);
  ref.current = fn;
  return useCallback((...args: A) => ref.current(...args), []);
}
