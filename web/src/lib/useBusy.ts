import { useCallback, useEffect, useRef, useState } from 'react';

/**
 * How long a command may run before its controls are shown busy. Most answer within a few
 * milliseconds; drawing the busy state and then the answer would paint the window twice,
 * and in WebKit's software drawing a frame of the home scene costs tens of milliseconds
 * that the answer then waits behind.
 */
export const BUSY_SHOW_MS = 150;

export interface Busy {
  /** Whether the controls show busy (only once a command has run for BUSY_SHOW_MS). */
  busy: boolean;
  /** Whether a command runs: set at once, so that a second click is refused. */
  busyRef: { readonly current: boolean };
  /** Marks a command as running; false when one runs already. */
  begin(): boolean;
  end(): void;
}

export function useBusy(): Busy {
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const clear = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => clear, []);
  const begin = useCallback(() => {
    if (busyRef.current) return false;
    busyRef.current = true;
    clear();
    timer.current = setTimeout(() => {
      timer.current = null;
      if (busyRef.current) setBusy(true);
    }, BUSY_SHOW_MS);
    return true;
  }, []);
  const end = useCallback(() => {
    busyRef.current = false;
    clear();
    setBusy(false);
  }, []);
  return { busy, busyRef, begin, end };
}
