import { describe, expect, it } from 'vitest';
import { applySnapshotPatch } from '../../src/bridge/native';
import { SplicedList, listSource } from '../../src/bridge/splices';
import type { Snapshot } from '../../src/types';

const rec = (id: string) => ({ id, startTime: 1 });

describe('lists a patch changed', () => {
  it.each([1, 3, 150])('read as the array the splices make, in any order, after %i patches', (count) => {
    const first = { version: 0, now: 0, events: Array.from({ length: 50 }, (_, i) => rec(`r${i}`)), water: { todayMl: 0 }, tail: 1 } as unknown as Snapshot;
    const snaps = [first];
    const eager = [first.events as unknown[]];
    for (let i = 0; i < count; i++) {
      const list = eager[i];
      // Taps at the end, and now and then a record replaced or removed in the middle.
      const splice: [number, number, unknown[]] = i % 5 === 4 ? [10, list.length - 12, [rec(`m${i}`)]] : [list.length, 0, [rec(`t${i}`)]];
      const next = applySnapshotPatch(snaps[i], { base: i, blocks: { version: i + 1, water: { todayMl: i } }, splices: { events: splice } })!;
      // Nothing made the array yet.
      expect(listSource(next, 'events')).toBeInstanceOf(SplicedList);
      snaps.push(next);
      eager.push([...list.slice(0, splice[0]), ...splice[2], ...list.slice(list.length - splice[1])]);
    }
    // Newest first, then every earlier one: each reads as its own splices made it.
    for (let i = count; i >= 0; i -= 7) expect(snaps[i].events).toEqual(eager[i]);
    for (let i = 0; i <= count; i++) expect(snaps[i].events).toEqual(eager[i]);
    const last = snaps[count];
    expect(JSON.stringify(last)).toBe(JSON.stringify({ ...first, version: count, events: eager[count], water: { todayMl: count - 1 } }));
  });

  it('refuses a splice that does not fit the list it holds', () => {
    const held = { version: 0, now: 0, events: [rec('a')] } as unknown as Snapshot;
    expect(applySnapshotPatch(held, { base: 0, blocks: {}, splices: { events: [1, 1, []] } })).toBeNull();
  });
});
