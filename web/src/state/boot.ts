import { getBridge } from '../bridge/native';
import type { PageBridge } from '../bridge/native';
import type { Snapshot } from '../types';

/**
 * The page's start, begun while its script runs: the bridge is opened and the first
 * snapshot asked for before anything renders, so that the first render can show the page
 * itself instead of a loading state that the snapshot replaces a frame or two later.
 *
 * Until a provider takes over, the snapshots that arrive (events and the reply, in the
 * order they come) are kept, so the provider ends up where it would have been had it
 * subscribed and asked itself.
 */
export interface Boot {
  readonly bridge: Promise<PageBridge>;
  /** Settles once a first snapshot has arrived or the bridge or the ask failed; never rejects. */
  readonly settled: Promise<void>;
  /** The bridge once it is there (a first render with a snapshot can use it at once), else null. */
  bridgeNow(): PageBridge | null;
  /** The newest snapshot kept so far; null before the first and after the hand-over. */
  latest(): Snapshot | null;
  /**
   * For a provider that has just subscribed to snapshots itself: stops keeping them and
   * gives the newest one kept, and the reply when it has not arrived (still on its way,
   * or failed). Only the first caller gets it; later callers get null and ask themselves.
   */
  handOver(): BootHandOver | null;
}

export interface BootHandOver {
  latest: Snapshot | null;
  pending: Promise<Snapshot> | null;
}

export function startBoot(bridge: Promise<PageBridge> = getBridge()): Boot {
  let ready: PageBridge | null = null;
  let latest: Snapshot | null = null;
  let keeping = true;
  let handed = false;
  let off: (() => void) | null = null;
  let pending: Promise<Snapshot> | null = null;

  const keep = (s: Snapshot) => {
    if (keeping) latest = s;
  };
  const settled = bridge.then(
    (b) => {
      ready = b;
      off = b.subscribe(keep);
      const reply = b.invoke('get_snapshot');
      pending = reply;
      return reply.then(
        (s) => {
          if (!keeping) return;
          keep(s);
          pending = null;
        },
        () => undefined,
      );
    },
    () => undefined,
  );

  return {
    bridge,
    settled,
    bridgeNow: () => ready,
    latest: () => (handed ? null : latest),
    handOver() {
      if (handed) return null;
      handed = true;
      keeping = false;
      off?.();
      off = null;
      return { latest, pending };
    },
  };
}

/** Resolves when `p` settles or after `ms`, whichever comes first. */
export function settleWithin(p: Promise<unknown>, ms: number): Promise<void> {
  return new Promise((resolve) => {
    const t = setTimeout(resolve, ms);
    p.then(
      () => {
        clearTimeout(t);
        resolve();
      },
      () => {
        clearTimeout(t);
        resolve();
      },
    );
  });
}
