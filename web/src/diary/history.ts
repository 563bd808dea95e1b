// Indexes over the care records. A whole snapshot arrives every second with a fresh
// `events` array, so identity says nothing: a record-by-record comparison with the
// previous array decides whether anything changed, and only then are the sorted list
// and the day map rebuilt. Turning a page is then a map lookup.
import { useRef } from 'react';
import type { CareEvent } from '../types';
import { dayKey } from '../lib/dates';

export interface HistoryIndex {
  /** Changes exactly when the records' content changes; key memos on it. */
  version: number;
  /** The records as last seen (kept identical while their content stays the same). */
  events: readonly CareEvent[];
  /** Every record, newest first by start time. */
  newestFirst: readonly CareEvent[];
  cutoff: number;
  /** Day key (with the cutoff) to that day's confirmed records, oldest first. */
  byDay: ReadonlyMap<string, readonly CareEvent[]>;
}

const EMPTY: readonly CareEvent[] = [];

function sameTypes(a: CareEvent['types'], b: CareEvent['types']): boolean {
  const x = a ?? EMPTY;
  const y = b ?? EMPTY;
  if (x.length !== y.length) return false;
  for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return false;
  return true;
}

/** Whether two records read the same to every page of the book. */
export function sameRecord(a: CareEvent, b: CareEvent): boolean {
  return (
    a === b ||
    (a.id === b.id &&
      a.startTime === b.startTime &&
      a.endTime === b.endTime &&
      a.durationMs === b.durationMs &&
      a.amountMl === b.amountMl &&
      a.note === b.note &&
      a.source === b.source &&
      a.confirmedByUser === b.confirmedByUser &&
      a.confirmation === b.confirmation &&
      (a.revisions?.length ?? 0) === (b.revisions?.length ?? 0) &&
      sameTypes(a.types, b.types))
  );
}

export function sameRecords(a: readonly CareEvent[], b: readonly CareEvent[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (!sameRecord(a[i], b[i])) return false;
  return true;
}

export function buildIndex(events: readonly CareEvent[], cutoff: number, version: number): HistoryIndex {
  const newestFirst = [...events].sort((a, b) => b.startTime - a.startTime);
  const byDay = new Map<string, CareEvent[]>();
  // Walk oldest first so each day's list comes out in ascending order.
  for (let i = newestFirst.length - 1; i >= 0; i--) {
    const e = newestFirst[i];
    if (!e.confirmedByUser) continue;
    const key = dayKey(e.startTime, cutoff);
    const list = byDay.get(key);
    if (list) list.push(e);
    else byDay.set(key, [e]);
  }
  return { version, events, newestFirst, cutoff, byDay };
}

/** The index for these records: the previous one when nothing that the book shows changed. */
export function nextIndex(prev: HistoryIndex | null, events: readonly CareEvent[] | null | undefined, cutoff: number): HistoryIndex {
  const list = events ?? EMPTY;
  if (prev && prev.cutoff === cutoff && sameRecords(prev.events, list)) return prev;
  return buildIndex(list, cutoff, (prev?.version ?? 0) + 1);
}

export function useHistory(events: readonly CareEvent[] | null | undefined, cutoff: number): HistoryIndex {
  const ref = useRef<HistoryIndex | null>(null);
  const next = nextIndex(ref.current, events, cutoff);
  ref.current = next;
  return next;
}

export function recordsOfDay(index: HistoryIndex, key: string): readonly CareEvent[] {
  return index.byDay.get(key) ?? EMPTY;
}
