// Indexes over the care records: every record newest first (and those of each care type), by
// id, and by day. Years of records are a hundred thousand of them while a tap changes one or
// two, so the index follows the change: a list a patch changed (the bridge's SplicedList, read
// through `listSource`, never made into an array here) names the list it came from, and only
// the records the patch took out and put in are filed again (each list is held in chunks, so
// filing one copies a chunk, not the list). A list that came whole is compared with the last
// one record by record and indexed again only when something the book shows differs.
import { useRef } from 'react';
import type { CareEvent, CareType } from '../types';
import { SplicedList } from '../bridge/splices';
import { ChunkList } from '../lib/chunkList';
import type { ReadList } from '../lib/chunkList';
import { addDays, dayKey, dayStartMs } from '../lib/dates';
import { CARE_TYPES } from '../care/vocabulary';
import { typesOf } from './logic';

export type RecordFilter = 'all' | CareType;

export interface HistoryIndex {
  /** Changes exactly when the records' content changes; key memos on the index itself. */
  readonly version: number;
  readonly cutoff: number;
  /** How many records the snapshot holds. */
  readonly count: number;
  /** Every record, or those of one care type, newest first by start time. */
  newest(filter: RecordFilter): ReadList<CareEvent>;
  /** The record with this id, or null. */
  byId(id: string): CareEvent | null;
  /** The day's confirmed records (day key with the cutoff), oldest first; the same array while they stay the same. */
  day(key: string): readonly CareEvent[];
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

/**
 * What the versions of one index share. `order` gives every record a number that rises with
 * its place in the snapshot's list (records with the same start time are listed in that
 * order); numbers are only ever added, and a record keeps its number. `ids` belongs to the
 * newest version (`head`) alone.
 */
interface Lineage {
  order: WeakMap<CareEvent, number>;
  ids: Map<string, CareEvent> | null;
  head: Index | null;
}

// The lists of one care type are made when the records sheet first asks for them.
type Lists = { all: ChunkList<CareEvent> } & Partial<Record<CareType, ChunkList<CareEvent>>>;

const FILTERS: readonly RecordFilter[] = ['all', ...CARE_TYPES];

function dayRange(key: string, cutoff: number): [number, number] {
  const shift = Math.min(6, Math.max(0, Math.round(cutoff))) * 3_600_000;
  return [dayStartMs(key) + shift, dayStartMs(addDays(key, 1)) + shift];
}

class Index implements HistoryIndex {
  constructor(
    readonly version: number,
    readonly cutoff: number,
    readonly count: number,
    readonly lists: Lists,
    readonly lineage: Lineage,
    // Day lists worked out so far; a new version keeps those of the days it did not touch.
    readonly days: Map<string, readonly CareEvent[]>,
  ) {
    lineage.head = this;
  }

  newest(filter: RecordFilter): ReadList<CareEvent> {
    if (filter === 'all') return this.lists.all;
    return (this.lists[filter] ??= ChunkList.of(this.lists.all.slice().filter((e) => typesOf(e).includes(filter))));
  }

  byId(id: string): CareEvent | null {
    if (this.lineage.head === this) {
      if (!this.lineage.ids) {
        // Oldest first, so that of two records with one id the older is found.
        const all = this.lists.all.slice();
        const ids = new Map<string, CareEvent>();
        for (let i = all.length - 1; i >= 0; i--) if (!ids.has(all[i].id)) ids.set(all[i].id, all[i]);
        this.lineage.ids = ids;
      }
      return this.lineage.ids.get(id) ?? null;
    }
    // A version that is no longer the newest looks for itself.
    const all = this.lists.all;
    for (let i = all.length - 1; i >= 0; i--) if (all.at(i)!.id === id) return all.at(i)!;
    return null;
  }

  day(key: string): readonly CareEvent[] {
    const kept = this.days.get(key);
    if (kept) return kept;
    const [from, to] = dayRange(key, this.cutoff);
    const all = this.lists.all;
    const first = all.lowerBound((e) => e.startTime >= to);
    const end = all.lowerBound((e) => e.startTime >= from);
    const list = all
      .slice(first, end)
      .reverse()
      .filter((e) => e.confirmedByUser);
    const out = list.length ? list : EMPTY;
    this.days.set(key, out);
    return out;
  }
}

/** `before(x)`: whether x comes before `e` newest first (later start, or listed later). */
function comesBefore(order: WeakMap<CareEvent, number>, e: CareEvent): (x: CareEvent) => boolean {
  const t = e.startTime;
  const k = order.get(e) ?? 0;
  return (x) => x.startTime > t || (x.startTime === t && (order.get(x) ?? 0) > k);
}

export function buildIndex(events: readonly CareEvent[], cutoff: number, version: number): HistoryIndex {
  const lineage: Lineage = { order: new WeakMap(), ids: null, head: null };
  let ascending = true;
  events.forEach((e, i) => {
    lineage.order.set(e, i);
    if (i > 0 && events[i - 1].startTime > e.startTime) ascending = false;
  });
  // Records are mostly stored in the order they happened, so a reversed copy usually does.
  const order = lineage.order;
  const newest = ascending
    ? [...events].reverse()
    : [...events].sort((a, b) => b.startTime - a.startTime || order.get(b)! - order.get(a)!);
  return new Index(version, cutoff, events.length, { all: ChunkList.of(newest) }, lineage, new Map());
}

/** Numbers for `count` records listed between numbers `lo` and `hi`; null when none fit. */
function between(lo: number | undefined, hi: number | undefined, count: number): number[] | null {
  if (lo === undefined && hi === undefined) return null;
  const a = lo ?? hi! - count - 1;
  const b = hi ?? a + count + 1;
  const out: number[] = [];
  let last = a;
  for (let j = 1; j <= count; j++) {
    const k = a + ((b - a) * j) / (count + 1);
    if (!(k > last && k < b)) return null;
    out.push((last = k));
  }
  return out;
}

/** The records as the snapshot lists them: an array, or a list a patch changed. */
export type RecordSource = readonly CareEvent[] | SplicedList;

function arrayOf(list: RecordSource): readonly CareEvent[] {
  return list instanceof SplicedList ? (list.array() as readonly CareEvent[]) : list;
}

function recordAt(list: RecordSource, i: number): CareEvent {
  return (list instanceof SplicedList ? list.at(i) : list[i]) as CareEvent;
}

/**
 * The index after one patch of its list (`to`, made from `from`): the records taken out are
 * unfiled, those put in filed; null when the change cannot be followed (the caller indexes
 * the whole list again).
 */
function applySplice(prev: Index, from: RecordSource, to: SplicedList): Index | null {
  const { front, back } = to;
  const removed: CareEvent[] = [];
  for (let i = front; i < from.length - back; i++) removed.push(recordAt(from, i));
  const added = to.records as readonly CareEvent[];
  const { order, ids } = prev.lineage;
  if (removed.length === added.length && removed.every((r, i) => sameRecord(r, added[i]))) {
    // Nothing the book shows changed: the records put in take the places of those taken out.
    removed.forEach((r, i) => order.set(added[i], order.get(r)!));
    return prev;
  }
  const keys = between(front > 0 ? order.get(recordAt(from, front - 1)) : undefined, back > 0 ? order.get(recordAt(from, from.length - back)) : undefined, added.length);
  if (!keys) return null;
  const lists = { ...prev.lists };
  const touched = new Set<string>();
  for (const r of removed) {
    const at = lists.all.lowerBound(comesBefore(order, r));
    const held = lists.all.at(at);
    // The list holds this record, or one that reads the same under the same number.
    if (!held || held.startTime !== r.startTime || order.get(held) !== order.get(r)) return null;
    for (const f of FILTERS) {
      const list = lists[f];
      if (!list || (f !== 'all' && !typesOf(held).includes(f))) continue;
      lists[f] = list.remove(list.lowerBound(comesBefore(order, held)));
    }
    if (ids?.get(held.id) === held) ids.delete(held.id);
    touched.add(dayKey(held.startTime, prev.cutoff));
  }
  added.forEach((e, j) => {
    order.set(e, keys[j]);
    for (const f of FILTERS) {
      const list = lists[f];
      if (!list || (f !== 'all' && !typesOf(e).includes(f))) continue;
      lists[f] = list.insert(list.lowerBound(comesBefore(order, e)), e);
    }
    if (ids && !ids.has(e.id)) ids.set(e.id, e);
    touched.add(dayKey(e.startTime, prev.cutoff));
  });
  const days = new Map([...prev.days].filter(([key]) => !touched.has(key)));
  return new Index(prev.version + 1, prev.cutoff, to.length, lists, prev.lineage, days);
}

/** The patched lists that lead from `base` to `list`, oldest first; null when it was not made so. */
function patchesFrom(base: RecordSource, list: RecordSource): SplicedList[] | null {
  const chain: SplicedList[] = [];
  // Patches that arrive between two renders are followed one after the other.
  for (let to: RecordSource = list; to !== base; ) {
    if (!(to instanceof SplicedList) || !to.from || chain.length >= 64) return null;
    chain.push(to);
    to = to.from as RecordSource;
  }
  return chain.reverse();
}

/** What the index holds and the list it was last given. */
export interface HistoryState {
  index: HistoryIndex;
  seen: RecordSource;
}

/** The index for these records: the previous one when nothing that the book shows changed. */
export function nextHistory(prev: HistoryState | null, events: RecordSource | null | undefined, cutoff: number): HistoryState {
  const list = events ?? EMPTY;
  const version = (prev?.index.version ?? 0) + 1;
  if (!prev || prev.index.cutoff !== cutoff || !(prev.index instanceof Index))
    return { index: buildIndex(arrayOf(list), cutoff, version), seen: list };
  if (prev.seen === list) return prev;
  const chain = patchesFrom(prev.seen, list);
  if (chain) {
    let index: Index | null = prev.index;
    for (const to of chain) {
      index = applySplice(index, to.from as RecordSource, to);
      if (!index) break;
    }
    if (index) return { index, seen: list };
  } else {
    const seen = arrayOf(prev.seen);
    const next = arrayOf(list);
    if (sameRecords(seen, next)) {
      const order = prev.index.lineage.order;
      seen.forEach((r, i) => order.set(next[i], order.get(r)!));
      return { index: prev.index, seen: list };
    }
  }
  return { index: buildIndex(arrayOf(list), cutoff, version), seen: list };
}

export function useHistory(events: RecordSource | null | undefined, cutoff: number): HistoryIndex {
  const ref = useRef<HistoryState | null>(null);
  const next = nextHistory(ref.current, events, cutoff);
  ref.current = next;
  return next.index;
}

export function recordsOfDay(index: HistoryIndex, key: string): readonly CareEvent[] {
  return index.day(key);
}
