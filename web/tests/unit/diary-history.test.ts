import { describe, expect, it } from 'vitest';
import { nextIndex, recordsOfDay } from '../../src/diary/history';
import type { CareEvent } from '../../src/types';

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

describe('history index', () => {
  it('sorts newest first and files confirmed records under their day with the cutoff', () => {
    const idx = nextIndex(null, base, 4);
    expect(idx.newestFirst.map((e) => e.id)).toEqual(['c', 'd', 'b', 'a']);
    // 02:30 belongs to the day before with a cutoff of 4.
    expect(recordsOfDay(idx, '2026-12-13').map((e) => e.id)).toEqual(['a', 'b']);
    expect(recordsOfDay(idx, '2026-12-14').map((e) => e.id)).toEqual(['c']);
    expect(recordsOfDay(nextIndex(null, base, 0), '2026-12-14').map((e) => e.id)).toEqual(['b', 'c']);
    expect(recordsOfDay(idx, '2020-01-01')).toEqual([]);
  });

  it.each([
    ['stored order', (l: CareEvent[]) => [...l].sort((a, b) => a.startTime - b.startTime)],
    ['newest first', (l: CareEvent[]) => [...l].sort((a, b) => b.startTime - a.startTime)],
    ['mixed', (l: CareEvent[]) => [l[2], l[0], l[3], l[1]]],
  ])('reads records in %s alike', (_, order) => {
    const idx = nextIndex(null, order(base), 4);
    expect(idx.newestFirst.map((e) => e.id)).toEqual(['c', 'd', 'b', 'a']);
    expect([...idx.byDay].map(([k, l]) => [k, l.map((e) => e.id)])).toEqual([
      ['2026-12-13', ['a', 'b']],
      ['2026-12-14', ['c']],
    ]);
  });

  it('keeps the index while a fresh copy of the same records arrives', () => {
    const first = nextIndex(null, base, 4);
    expect(nextIndex(first, structuredClone(base), 4)).toBe(first);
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
  ])('rebuilds after %s', (_, change) => {
    const first = nextIndex(null, base, 4);
    const list = structuredClone(base);
    change(list);
    const next = nextIndex(first, list, 4);
    expect(next).not.toBe(first);
    expect(next.version).toBe(first.version + 1);
  });

  it('rebuilds when the cutoff changes', () => {
    const first = nextIndex(null, base, 4);
    expect(nextIndex(first, base, 0)).not.toBe(first);
  });

  it('reads a missing list as empty', () => {
    expect(nextIndex(null, null, 0).newestFirst).toEqual([]);
  });
});
