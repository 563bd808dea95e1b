// The diary's record index over 100,000 records: following one tap's splice, against
// indexing the list from scratch (what every tap cost before the index followed splices).
import { bench, describe } from 'vitest';
import { applySnapshotPatch } from '../../src/bridge/native';
import { listSource } from '../../src/bridge/splices';
import { buildIndex, nextHistory } from '../../src/diary/history';
import type { RecordSource } from '../../src/diary/history';
import type { CareEvent, Snapshot } from '../../src/types';

const N = 100_000;
const t0 = Date.UTC(2016, 11, 1);
const step = Math.floor((10 * 365 * 86_400_000) / N);
const events: CareEvent[] = Array.from({ length: N }, (_, i) => ({
  id: `evt_${i}`,
  types: [(['water', 'eyes', 'movement'] as const)[i % 3]],
  startTime: t0 + i * step,
  endTime: t0 + i * step + 60_000,
  amountMl: i % 3 === 0 ? 250 : null,
  note: null,
  source: 'user',
  confirmedByUser: true,
  confirmation: 'manual',
  revisions: [],
}));
const held = { version: 1, now: 0, settings: {}, events } as unknown as Snapshot;
const today = new Date(t0 + (N - 1) * step).toLocaleDateString('sv');
let taps = 0;

describe('record index, 100,000 records', () => {
  const state = nextHistory(null, events, 4);
  state.index.day(today);
  const tap = (): CareEvent => ({ ...events[N - 1], id: `tap_${taps++}`, startTime: events[N - 1].startTime + 1 });
  const merged = applySnapshotPatch(held, { base: 1, blocks: { version: 2 }, splices: { events: [N, 0, [tap()]] } })!;
  bench('a tap: the index following its splice, today looked up', () => {
    nextHistory(state, listSource(merged, 'events') as RecordSource, 4).index.day(today);
  });
  bench('a tap: the bridge merging its patch', () => {
    applySnapshotPatch(held, { base: 1, blocks: { version: 2 }, splices: { events: [N, 0, [tap()]] } });
  });
  bench('indexing every record again, today looked up', () => {
    buildIndex(events, 4, 1).day(today);
  });
});
