import { describe, expect, it } from 'vitest';
import { applySnapshotPatch } from '../../src/bridge/native';
import { shareUnchanged } from '../../src/state/visibility';
import type { Snapshot } from '../../src/types';

const rec = (id: string, note: string | null = null) => ({ id, startTime: 1, types: ['water'], note });
const held = { version: 1, now: 0, settings: { nickname: '小獭' }, water: { todayMl: 0 }, events: [rec('a'), rec('b'), rec('c')] } as unknown as Snapshot;

describe('blocks shared between snapshots', () => {
  it('keeps every block of a fresh copy that reads the same', () => {
    const next = shareUnchanged(held, structuredClone(held));
    expect(next.settings).toBe(held.settings);
    expect(next.events).toBe(held.events);
  });

  it.each([
    ['the same record again', [1, 1, [rec('b')]], true],
    ['a changed record', [1, 1, [rec('b', '会后')]], false],
    ['a record more', [3, 0, [rec('d')]], false],
    ['a record less', [1, 1, []], false],
  ] as const)('reads only the stretch a splice replaced: %s', (_, splice, kept) => {
    const patched = applySnapshotPatch(held, { base: 1, blocks: { version: 2, water: { todayMl: 250 } }, splices: { events: splice as never } })!;
    const next = shareUnchanged(held, patched);
    expect(next.water).toEqual({ todayMl: 250 });
    expect(next.events === held.events).toBe(kept);
    expect(next.events).toEqual(patched.events);
  });
});
