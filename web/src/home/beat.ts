// The scene's small motions (the butterfly, the fireflies, the lantern halo's breath) move
// together on one slow beat. Each beat changes a few custom properties on those elements
// only, so the page repaints once per beat, over small areas; continuous CSS animations
// made WebKit (drawing in software) redo the frame many times a second.
import { useEffect } from 'react';
import type { RefObject } from 'react';
import { useDocumentVisible } from '../app/visibility';

/** One beat: the halo's 4.2 s breath is four of them. */
export const BEAT_MS = 1050;
const FLIGHT_BEATS = 8;
const FIREFLY_BEATS = 6;
const BREATH_BEATS = 4;
/** Each firefly starts this many beats into its cycle. */
const FIREFLY_OFFSETS = [0, 2, 4];

/** Where a back-and-forth cycle of n beats stands at beat k: 0 at the start, 1 halfway. */
export function swing(k: number, n: number): number {
  const i = ((k % n) + n) % n;
  return 1 - Math.abs(1 - (2 * i) / n);
}

/** The custom properties of beat k. */
export function beatValues(k: number): { fly: number; glow: number[]; breath: number } {
  return {
    fly: swing(k, FLIGHT_BEATS),
    glow: FIREFLY_OFFSETS.map((o) => swing(k + o, FIREFLY_BEATS)),
    breath: swing(k, BREATH_BEATS),
  };
}

/**
 * Runs the beat while `moving` and the document is shown; otherwise everything holds still
 * where it is. The halo breathes only when it is lit (dusk and night).
 */
export function useSceneBeat(stage: RefObject<HTMLElement | null>, moving: boolean) {
  const visible = useDocumentVisible();
  const on = moving && visible;
  useEffect(() => {
    if (!on) return;
    let k = 0;
    const t = setInterval(() => {
      const root = stage.current;
      if (!root) return;
      k += 1;
      const v = beatValues(k);
      root.querySelector<HTMLElement>('.life-butterfly')?.style.setProperty('--fly', v.fly.toFixed(3));
      const flies = root.querySelector<HTMLElement>('.scene-fireflies');
      v.glow.forEach((g, i) => flies?.style.setProperty(`--glow${i + 1}`, g.toFixed(3)));
      if (document.documentElement.getAttribute('data-time-of-day') !== 'day') {
        root.querySelector<HTMLElement>('.life-halo')?.style.setProperty('--breath', v.breath.toFixed(3));
      }
    }, BEAT_MS);
    return () => clearInterval(t);
  }, [on, stage]);
}
