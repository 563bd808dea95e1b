// How the page lets a media element's player go. While a player of the desktop's media
// engine opens its source, its demuxer's thread stops in a bus handler that waits for the
// page's thread; a player torn down on the page's thread meanwhile waits for that very
// thread to stop, and the page stops for good (seen in a backtrace of the stuck page
// process: the page's thread deactivating a pad, the demuxer's waiting in
// callOnMainThreadAndWait). So an element is paused first (which never stops a demuxer) and
// emptied only once it has settled (paused, not seeking, its source opened and its first
// frame in, or no source, or failed), however long that takes; and the page's players are
// torn down one at a time, with a pause between them.

/** What the release needs of a media element. */
export type Releasable = Pick<HTMLMediaElement, 'pause' | 'load' | 'removeAttribute'> &
  Partial<Pick<HTMLMediaElement, 'paused' | 'seeking' | 'readyState' | 'networkState' | 'error'>>;

/** How often a settling element is looked at: often at first, then seldom. */
export const SETTLE_POLL_MS = 50;
export const SETTLE_SLOW_AFTER_MS = 5000;
export const SETTLE_SLOW_POLL_MS = 500;
/** How long an element stays paused and settled before its player goes. */
export const SETTLED_FOR_MS = 250;
/** The pause between two players torn down. */
export const RELEASE_GAP_MS = 60;

const HAVE_CURRENT_DATA = 2;
const NETWORK_EMPTY = 0;
const NETWORK_NO_SOURCE = 3;

/** Paused, not seeking, and its source loaded as far as it plays, or none, or failed. */
export function isSettled(el: Releasable): boolean {
  if (el.paused === false || el.seeking === true) return false;
  if (el.error) return true;
  const network = el.networkState ?? NETWORK_EMPTY;
  if (network === NETWORK_EMPTY || network === NETWORK_NO_SOURCE) return true;
  return (el.readyState ?? HAVE_CURRENT_DATA) >= HAVE_CURRENT_DATA;
}

const wait = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

/**
 * Resolves once `el` has been settled for SETTLED_FOR_MS. One that never settles keeps its
 * player: emptied before, it could stop the page.
 */
async function settle(el: Releasable, busy?: () => boolean): Promise<void> {
  let settledSince: number | null = null;
  for (let waited = 0; ; ) {
    if (isSettled(el) && !busy?.()) {
      settledSince ??= waited;
      if (waited - settledSince >= SETTLED_FOR_MS) return;
    } else {
      settledSince = null;
    }
    const step = waited < SETTLE_SLOW_AFTER_MS ? SETTLE_POLL_MS : SETTLE_SLOW_POLL_MS;
    await wait(step);
    waited += step;
  }
}

/** The page's one lane for tearing players down: each after the one before, with a gap. */
class ReleaseLane {
  private tail: Promise<void> = Promise.resolve();
  private waiting = 0;

  run(step: () => void): Promise<void> {
    this.waiting++;
    const done = this.tail.then(() => {
      this.waiting--;
      try {
        step();
      } catch {
        /* an element already gone */
      }
      return wait(RELEASE_GAP_MS);
    });
    this.tail = done;
    return done;
  }

  /** Releases queued and not yet done. */
  get pending(): number {
    return this.waiting;
  }
}

export const releaseLane = new ReleaseLane();

export interface ReleaseOptions {
  /** Runs right after the element was emptied. */
  then?: () => void;
  /** True while what feeds the element is still at work (a media source being appended to). */
  busy?: () => boolean;
}

/**
 * Pauses `el` now and empties it (its source removed and the player let go, which gives
 * its memory back) once it has settled, through the page's lane.
 */
export function releaseMedia(el: Releasable, { then, busy }: ReleaseOptions = {}, lane: ReleaseLane = releaseLane): Promise<void> {
  try {
    el.pause();
  } catch {
    /* not playing */
  }
  return settle(el, busy).then(() =>
    lane.run(() => {
      el.removeAttribute('src');
      el.load();
      then?.();
    }),
  );
}
