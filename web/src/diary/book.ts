// What the diary book's pages share with the book that holds them: the host the scene
// lends, the props every page takes and the day context. A leaf, so the pages need not
// import the book that imports them.
import type { ReactNode } from 'react';
import type { KeepsakeItem, Snapshot } from '../types';
import type { BookControl, DayContext } from './bookState';
import { cutoffHour } from './logic';

export interface Celebration {
  kind: 'combo';
  headline: string;
  detail: string;
  gain: number;
}

/** What the scene lends the book. Optional members are pieces other areas own; when absent their slot stays empty. */
export interface BookHost {
  /** "合上小册": closes the book, focus back to its opener. */
  close(): void;
  /** Closes the book without giving focus back (the user goes elsewhere). */
  closeQuietly(): void;
  flash(text: string): void;
  goTravel(): void;
  goSettingsData(): void;
  openStage(id: string): void;
  openTickets?(receiptNo?: number): void;
  openNameDialog?(): void;
  celebrate?(c: Celebration): void;
  quickCapture?: ReactNode;
  offworkPrinter?: (prominent: boolean) => ReactNode;
  weeklyPrinter?: (weekStart: string) => ReactNode;
  suggestionCard?: ReactNode;
  /** The review of a souvenir and its placing actions. */
  keepsakeReview?: (item: KeepsakeItem) => ReactNode;
  keepsakePlacing?: (item: KeepsakeItem) => ReactNode;
}

export interface BookProps {
  snap: Snapshot;
  book: BookControl;
  host: BookHost;
}

export function dayContext(snap: Snapshot): DayContext {
  return {
    now: snap.now,
    cutoff: cutoffHour(snap.settings),
    reflections: snap.reflections,
    reducedMotion: snap.settings?.access?.reducedMotion === true,
  };
}
