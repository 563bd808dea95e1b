// Indexes over the care records. A whole snapshot arrives every second with a fresh
// `events` array, so identity says nothing: a record-by-record comparison with the
// previous array decides whether anything changed, and only then are the sorted list
// and the day map rebuilt. Turning a page is then a map lookup.
import { useRef } from 'react';
import type { CareEvent } from '../types';
import { addDays, dayKey, dayStartMs } from '../lib/dates';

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

function newestFirstOf(events: readonly CareEvent[]): CareEvent[] {
  // Records are stored in the order they happened, so a reversed copy usually does.
  let ascending = true;
  for (let i = 1; i < events.length && ascending; i++) ascending = events[i - 1].startTime <= events[i].startTime;
  return ascending ? [...events].reverse() : [...events].sort((a, b) => b.startTime - a.startTime);
}

/** Files confirmed records by day; one day key is worked out per day, not per record. */
function fileByDay(newestFirst: readonly CareEvent[], cutoff: number): Map<string, CareEvent[]> {
  const byDay = new Map<string, CareEvent[]>();
  const shift = Math.min(6, Math.max(0, Math.round(cutoff))) * 3_600_000;
  let key = '';
  let from = Infinity;
  let to = -Infinity;
  let list: CareEvent[] = [];
  // Oldest first, so each day's list comes out in ascending order.
  for (let i = newestFirst.length - 1; i >= 0; i--) {
    const e = newestFirst[i];
    if (!e.confirmedByUser) continue;
    const t = e.startTime;
    if (t < from || t >= to) {
      key = dayKey(t, cutoff);
      from = dayStartMs(key) + shift;
      to = dayStartMs(addDays(key, 1)) + shift;
      list = byDay.get(key) ?? [];
      if (!byDay.has(key)) byDay.set(key, list);
    }
    list.push(e);
  }
  return byDay;
}

export function buildIndex(events: readonly CareEvent[], cutoff: number, version: number): HistoryIndex {
  const newestFirst = newestFirstOf(events);
  let byDay: Map<string, CareEvent[]> | null = null;
  return {
    version,
    events,
    newestFirst,
    cutoff,
    // Only the day pages need the day map; the records sheet opens without it.
    get byDay() {
      byDay ??= fileByDay(newestFirst, cutoff);
      return byDay;
    },
  };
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
