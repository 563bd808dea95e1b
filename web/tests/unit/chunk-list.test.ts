import { describe, expect, it } from 'vitest';
import { ChunkList } from '../../src/lib/chunkList';

describe('chunk list', () => {
  it('reads like the array it was made from, across chunks', () => {
    const items = Array.from({ length: 1300 }, (_, i) => i * 2);
    const list = ChunkList.of(items);
    expect(list.length).toBe(1300);
    expect(list.slice()).toEqual(items);
    expect(list.slice(500, 1100)).toEqual(items.slice(500, 1100));
    expect(list.slice(-5, 3)).toEqual(items.slice(0, 3));
    expect([list.at(0), list.at(511), list.at(512), list.at(1299), list.at(1300)]).toEqual([0, 1022, 1024, 2598, undefined]);
    // The first item not below 1025 is 1026, at 513.
    expect(list.lowerBound((x) => x < 1025)).toBe(513);
    expect(list.lowerBound(() => true)).toBe(1300);
    expect(list.lowerBound(() => false)).toBe(0);
  });

  it('changes one item at a time as an array would, and leaves every earlier version as it was', () => {
    let model: number[] = [];
    let list = ChunkList.of<number>([]);
    const versions: [ChunkList<number>, number[]][] = [];
    let seed = 7;
    const rand = (n: number) => ((seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31) % n);
    // Growing past two chunks' worth in one place splits a chunk; emptying the list drops them all.
    for (let step = 0; step < 5600; step++) {
      if (model.length > 0 && (step > 3000 || rand(4) === 0)) {
        const i = rand(model.length);
        model = model.filter((_, k) => k !== i);
        list = list.remove(i);
      } else {
        const i = step < 1500 ? model.length : rand(model.length + 1);
        model = [...model.slice(0, i), step, ...model.slice(i)];
        list = list.insert(i, step);
      }
      if (step % 500 === 0) versions.push([list, model]);
    }
    expect(list.slice()).toEqual(model);
    for (const [v, m] of versions) expect(v.slice()).toEqual(m);
    expect(list.remove(list.length)).toBe(list);
  });
});
