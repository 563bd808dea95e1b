// A media element the page means to keep playing, looked after. The desktop's media engine
// now and then reaches the end of a file without saying so: no 'ended', the element neither
// paused nor ended, its clock standing at the end for good (seen in the rest room's loop
// video, which the page restarts on 'ended', and which then stood still). A play() refused
// or cut short is never tried again by the engine either. So the element's clock is looked
// at now and then: one standing still is started again.

/** What the watch needs of a media element. */
export type Watched = Pick<HTMLMediaElement, 'currentTime' | 'duration' | 'paused' | 'ended' | 'seeking' | 'play'>;

/** How often the clock is looked at. */
export const WATCH_MS = 1000;
/** Looks in a row with the clock still before the element is started again. */
export const STILL_LOOKS = 2;
/** How near the end a clock standing still counts as at the end (s). */
export const END_SLACK_S = 0.25;

export interface KeepPlayingOptions {
  /** Whether the element should play now (the page shown, say). */
  wanted: () => boolean;
  /** Starts it from the top, as at the end of a pass (the element's own loop, or the page's). */
  fromTop: () => void;
}

const playing = (el: Watched) => {
  try {
    void el.play()?.catch(() => undefined);
  } catch {
    /* let go meanwhile */
  }
};

/**
 * Looks at `el` every WATCH_MS while wanted: a clock that has stood still for STILL_LOOKS
 * looks is started from the top at the end of the file, or played again where it paused
 * unasked. Returns the function that ends the watch.
 */
export function keepPlaying(el: Watched, { wanted, fromTop }: KeepPlayingOptions): () => void {
  let last = Number.NaN;
  let still = 0;
  const look = () => {
    if (!wanted() || el.seeking) {
      still = 0;
      last = Number.NaN;
      return;
    }
    const t = el.currentTime;
    if (t !== last) {
      last = t;
      still = 0;
      return;
    }
    if (++still < STILL_LOOKS) return;
    const d = el.duration;
    const atEnd = el.ended || (Number.isFinite(d) && d > 0 && t >= d - END_SLACK_S);
    if (atEnd) {
      still = 0;
      last = Number.NaN;
      fromTop();
    } else if (el.paused) {
      still = 0;
      playing(el);
    }
  };
  const id = setInterval(look, WATCH_MS);
  return () => clearInterval(id);
}
