import { describe, expect, it } from 'vitest';
import { applySnapshotPatch } from '../../src/bridge/native';
import { buildIndex, nextHistory, recordsOfDay } from '../../src/diary/history';
import type { HistoryIndex, HistoryState, RecordSource } from '../../src/diary/history';
import { listSource } from '../../src/bridge/splices';
import type { CareEvent, Snapshot } from '../../src/types';

const at = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();

const ev = (id: string, startTime: number, over: Partial<CareEvent> = {}): CareEvent => ({
  id,
  types: ['water'],
  startTime,
  endTime: startTime,
  amountMl: 250,
  note: null,
  source: 'user',
  confirmedByUser: true,
  confirmation: 'manual',
  revisions: [],
  ...over,
});

const base = [ev('a', at(2026, 12, 13, 23, 0)), ev('b', at(2026, 12, 14, 2, 30)), ev('c', at(2026, 12, 14, 9, 0)), ev('d', at(2026, 12, 14, 8, 0), { confirmedByUser: false })];

const first = (list: readonly CareEvent[] | null, cutoff = 4): HistoryState => nextHistory(null, list, cutoff);
const ids = (idx: HistoryIndex, filter: Parameters<HistoryIndex['newest']>[0] = 'all') => idx.newest(filter).slice().map((e) => e.id);

describe('history index', () => {
  it('sorts newest first and files confirmed records under their day with the cutoff', () => {
    const { index } = first(base);
    expect(ids(index)).toEqual(['c', 'd', 'b', 'a']);
    // 02:30 belongs to the day before with a cutoff of 4.
    expect(recordsOfDay(index, '2026-12-13').map((e) => e.id)).toEqual(['a', 'b']);
    expect(recordsOfDay(index, '2026-12-14').map((e) => e.id)).toEqual(['c']);
    expect(recordsOfDay(first(base, 0).index, '2026-12-14').map((e) => e.id)).toEqual(['b', 'c']);
    expect(recordsOfDay(index, '2020-01-01')).toEqual([]);
    expect(index.byId('b')).toBe(base[1]);
    expect(index.byId('zz')).toBeNull();
    expect(index.count).toBe(4);
  });

  it.each([
    ['stored order', (l: CareEvent[]) => [...l].sort((a, b) => a.startTime - b.startTime)],
    ['newest first', (l: CareEvent[]) => [...l].sort((a, b) => b.startTime - a.startTime)],
    ['mixed', (l: CareEvent[]) => [l[2], l[0], l[3], l[1]]],
  ])('reads records in %s alike', (_, order) => {
    const { index } = first(order(base));
    expect(ids(index)).toEqual(['c', 'd', 'b', 'a']);
    expect(recordsOfDay(index, '2026-12-13').map((e) => e.id)).toEqual(['a', 'b']);
    expect(recordsOfDay(index, '2026-12-14').map((e) => e.id)).toEqual(['c']);
  });

  it('lists records that start together in the order the snapshot lists them, whatever else is out of order', () => {
    const t = at(2026, 12, 14, 10);
    const list = [ev('x', t), ev('late', t + 1), ev('y', t), ev('early', t - 1), ev('z', t)];
    expect(ids(first(list).index)).toEqual(['late', 'z', 'y', 'x', 'early']);
    expect(recordsOfDay(first(list).index, '2026-12-14').map((e) => e.id)).toEqual(['early', 'x', 'y', 'z', 'late']);
  });

  it('keeps the index while a fresh copy of the same records arrives', () => {
    const one = first(base);
    expect(nextHistory(one, structuredClone(base), 4).index).toBe(one.index);
  });

  it.each<[string, (list: CareEvent[]) => void]>([
    ['a new record', (l) => l.push(ev('e', at(2026, 12, 14, 10)))],
    ['a removed record', (l) => l.pop()],
    ['a moved start', (l) => (l[0].startTime += 60_000)],
    ['a moved end', (l) => (l[0].endTime = (l[0].endTime ?? 0) + 1)],
    ['other kinds', (l) => (l[1].types = ['eyes'])],
    ['another amount', (l) => (l[1].amountMl = 330)],
    ['a note', (l) => (l[2].note = '会后')],
    ['a correction', (l) => l[2].revisions!.push({ at: 1, types: ['water'], startTime: 1 })],
    ['a confirmation', (l) => (l[3].confirmedByUser = true)],
  ])('indexes again after %s', (_, change) => {
    const one = first(base);
    const list = structuredClone(base);
    change(list);
    const next = nextHistory(one, list, 4).index;
    expect(next).not.toBe(one.index);
    expect(next.version).toBe(one.index.version + 1);
  });

  it('indexes again when the cutoff changes', () => {
    const one = first(base);
    expect(nextHistory(one, base, 0).index).not.toBe(one.index);
  });

  it('reads a missing list as empty', () => {
    expect(ids(first(null).index)).toEqual([]);
    expect(first(null).index.count).toBe(0);
  });
});

// ---- Following the patches ----

const DAY = 86_400_000;
const t0 = at(2026, 11, 1, 9);
// Two months of records, four a day at 9, 13, 17 and 21 o'clock, kinds in turn; one in seven unconfirmed.
const history = Array.from({ length: 240 }, (_, i) =>
  ev(`h${i}`, t0 + Math.floor(i / 4) * DAY + (i % 4) * 4 * 3_600_000, {
    types: [['water'], ['eyes'], ['movement'], ['water', 'eyes']][i % 4] as CareEvent['types'],
    confirmedByUser: i % 7 !== 3,
  }),
);
const lastDay = '2026-12-30';

type Splice = [front: number, back: number, records: CareEvent[]];

// The events as the bridge left them (a patched list is not made into an array).
const source = (snap: Snapshot) => listSource(snap, 'events') as RecordSource;

/** The snapshot held after the bridge applies one patch splicing the events. */
function patched(held: Snapshot, splice: (events: CareEvent[]) => Splice): Snapshot {
  const events = held.events as CareEvent[];
  const next = applySnapshotPatch(held, { base: held.version as number, blocks: { version: (held.version as number) + 1 }, splices: { events: splice(events) } });
  if (!next) throw new Error('patch refused');
  return next;
}

const lastOf = (n: number) => (l: CareEvent[]) => l.length - n;
const SPLICES: [string, ((events: CareEvent[]) => Splice)[]][] = [
  ['a tap', [(l) => [l.length, 0, [ev('tap', at(2026, 12, 30, 22))]]]],
  ['a back-fill into an old day', [(l) => [l.length, 0, [ev('fill', at(2026, 11, 12, 11), { types: ['movement'] })]]]],
  ['a correction moving a record to another day', [(l) => [120, l.length - 121, [{ ...l[120], startTime: l[120].startTime + 2 * DAY, revisions: [{ at: 1, startTime: l[120].startTime }] }]]]],
  ['a changed kind', [(l) => [40, l.length - 41, [{ ...l[40], types: ['movement'] }]]]],
  ['a removal', [(l) => [57, l.length - 58, []]]],
  ['an undo of the last tap', [(l) => [l.length, 0, [ev('tap', at(2026, 12, 30, 22))]], (l) => [l.length - 1, 0, []]]],
  ['a confirmation', [(l) => [3, l.length - 4, [{ ...l[3], confirmedByUser: true }]]]],
  ['records starting together', [(l) => [l.length, 0, [ev('same1', l[100].startTime), ev('same2', l[100].startTime)]], (l) => [100, lastOf(101)(l), [ev('same0', l[100].startTime)]]]],
  ['a new first record', [(l) => [0, l.length, [ev('first', t0 - DAY)]]]],
  ['a stretch replaced in the middle', [(l) => [10, l.length - 14, [ev('m1', l[11].startTime), ev('m2', t0 + 40 * DAY, { types: ['eyes'] })]]]],
  ['a copy that reads the same', [(l) => [20, l.length - 21, [{ ...l[20] }]]]],
];

describe('history index after the bridge merges a patch', () => {
  it.each(SPLICES)('equals a fresh index after %s', (_, steps) => {
    let snap = { version: 1, now: 0, settings: {}, events: history } as unknown as Snapshot;
    let state = first(history);
    // Days looked at before the change are kept, or worked out again where it touched them.
    const days = ['2026-11-01', '2026-11-12', '2026-11-20', '2026-11-30', '2026-12-02', lastDay];
    days.forEach((d) => state.index.day(d));
    const untouched = state.index.day('2026-11-20');
    // So are the lists by kind and the records by id, once asked for.
    for (const f of ['water', 'eyes', 'movement'] as const) state.index.newest(f);
    state.index.byId('h0');
    for (const step of steps) {
      const before = state.index;
      snap = patched(snap, step);
      state = nextHistory(state, source(snap), 4);
      // One record at a time: a change is never indexed from scratch.
      expect(state.index === before || state.index.version === before.version + 1).toBe(true);
    }
    const events = snap.events as CareEvent[];
    const fresh = buildIndex(events, 4, 0);
    for (const f of ['all', 'water', 'eyes', 'movement'] as const) expect(ids(state.index, f)).toEqual(ids(fresh, f));
    for (let d = 0; d < 62; d++) {
      const key = new Date(t0 - DAY + d * DAY).toLocaleDateString('sv');
      expect(state.index.day(key).map((e) => e.id), key).toEqual(fresh.day(key).map((e) => e.id));
    }
    for (const e of events) expect(state.index.byId(e.id)?.id).toBe(e.id);
    expect(state.index.count).toBe(events.length);
    expect(state.index.day('2026-11-20')).toBe(untouched);
  });

  it('keeps the index and each untouched day while the book shows the same', () => {
    let snap = { version: 1, now: 0, settings: {}, events: history } as unknown as Snapshot;
    const one = first(history);
    const old = one.index.day('2026-11-20');
    snap = patched(snap, (l) => [20, l.length - 21, [{ ...l[20] }]]);
    const same = nextHistory(one, source(snap), 4);
    expect(same.index).toBe(one.index);
    snap = patched(snap, (l) => [l.length, 0, [ev('tap', at(2026, 12, 30, 22))]]);
    const next = nextHistory(same, source(snap), 4);
    expect(next.index).not.toBe(one.index);
    expect(next.index.day('2026-11-20')).toBe(old);
  });

  it('follows patches that arrive together between two renders', () => {
    let snap = { version: 1, now: 0, settings: {}, events: history } as unknown as Snapshot;
    const one = first(history);
    for (let i = 0; i < 3; i++) snap = patched(snap, (l) => [l.length, 0, [ev(`tap${i}`, at(2026, 12, 30, 22, i))]]);
    const next = nextHistory(one, source(snap), 4);
    expect(next.index.version).toBe(one.index.version + 3);
    expect(ids(next.index).slice(0, 3)).toEqual(['tap2', 'tap1', 'tap0']);
  });
});
