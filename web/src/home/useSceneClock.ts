// The scene's own clock for its timers: every 400 ms while a guide runs, every 15 s while a
// card is open, still otherwise (the snapshot's clock moves the rest).
import { useEffect, useState } from 'react';

export function useSceneClock(hasGuide: boolean, cardOpen: boolean): number {
  const [clock, setClock] = useState(() => Date.now());
  useEffect(() => {
    const ms = hasGuide ? 400 : cardOpen ? 15_000 : 0;
    setClock(Date.now());
    if (!ms) return;
    const t = setInterval(() => setClock(Date.now()), ms);
    return () => clearInterval(t);
  }, [hasGuide, cardOpen]);
  return clock;
}
