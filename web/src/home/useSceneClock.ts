// The scene's clocks. A running guide's countdown ticks every 400 ms in the parts that show
// it (the bubble's line, the card's dial) and nowhere else: the whole scene drawn again at
// that pace left the page's heap larger after every guide. An open card's cooldowns move
// every 15 s; otherwise the snapshot's clock moves the rest.
import { useEffect, useState } from 'react';

function useTicking(ms: number): number {
  const [clock, setClock] = useState(() => Date.now());
  useEffect(() => {
    setClock(Date.now());
    if (!ms) return;
    const t = setInterval(() => setClock(Date.now()), ms);
    return () => clearInterval(t);
  }, [ms]);
  return clock;
}

/** The scene's clock for an open card's cooldowns. */
export function useSceneClock(cardOpen: boolean): number {
  return useTicking(cardOpen ? 15_000 : 0);
}

export const GUIDE_TICK_MS = 400;

/** A running guide's clock, for the part that shows its countdown. */
export function useGuideClock(): number {
  return useTicking(GUIDE_TICK_MS);
}
