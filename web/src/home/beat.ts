// The scene's motions share one clock. Every tick shows the otter's next frame; every third
// tick the small motions (the butterfly, the fireflies, the lantern halo's breath) take
// their next step too. A repaint costs WebKit most of its price whatever its size, so the
// otter and the small motions change in the same frames rather than in frames of their own.
// Each tick changes a few custom properties on those elements only; no CSS animation runs
// (in WebKit's software drawing one costs frames even between its steps).
import { useEffect } from 'react';
import type { RefObject } from 'react';
import { useDocumentVisible } from '../state/visibility';

/** One tick: a frame of the otter's loop (its breath is 8 of them, 3.2 s). */
export const TICK_MS = 400;
export const OTTER_FRAMES = 8;
/** The small motions step every third tick. */
export const BEAT_TICKS = 3;
export const BEAT_MS = TICK_MS * BEAT_TICKS;
const FLIGHT_BEATS = 7;
const FIREFLY_BEATS = 5;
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

/** Tick t: the otter's frame, and the beat the small motions take, if this tick is one. */
export function sceneTick(t: number): { frame: number; beat: number | null } {
  return { frame: t % OTTER_FRAMES, beat: t % BEAT_TICKS === 0 ? t / BEAT_TICKS : null };
}

/** Where the strip of the otter's frames is placed to show frame f (object-position x). */
export function stripOffset(frame: number): string {
  return `${((frame * 100) / (OTTER_FRAMES - 1)).toFixed(4)}%`;
}

/**
 * Runs the clock while `moving` and the document is shown; otherwise everything holds still
 * where it is. The halo breathes only when it is lit (dusk and night).
 */
export function useSceneBeat(stage: RefObject<HTMLElement | null>, moving: boolean) {
  const visible = useDocumentVisible();
  const on = moving && visible;
  useEffect(() => {
    if (!on) return;
    let t = 0;
    const timer = setInterval(() => {
      const root = stage.current;
      if (!root) return;
      t += 1;
      const { frame, beat } = sceneTick(t);
      root.querySelector<HTMLElement>('.scene-otter')?.style.setProperty('--otter-x', stripOffset(frame));
      if (beat === null) return;
      const v = beatValues(beat);
      root.querySelector<HTMLElement>('.life-butterfly')?.style.setProperty('--fly', v.fly.toFixed(3));
      const flies = root.querySelector<HTMLElement>('.scene-fireflies');
      v.glow.forEach((g, i) => flies?.style.setProperty(`--glow${i + 1}`, g.toFixed(3)));
      if (document.documentElement.getAttribute('data-time-of-day') !== 'day') {
        root.querySelector<HTMLElement>('.life-halo')?.style.setProperty('--breath', v.breath.toFixed(3));
      }
    }, TICK_MS);
    return () => clearInterval(timer);
  }, [on, stage]);
}
