// An immutable list held in chunks: inserting or removing one item copies that item's chunk
// and the short table of chunks, never the whole list, so a list of a hundred thousand
// records takes a change in time that does not grow with it. Every version stays valid.

const CHUNK = 512;

export interface ReadList<T> {
  readonly length: number;
  at(i: number): T | undefined;
  slice(from?: number, to?: number): T[];
}

export class ChunkList<T> implements ReadList<T> {
  private constructor(
    private readonly parts: readonly (readonly T[])[],
    // ends[i]: how many items parts 0..i hold together.
    private readonly ends: readonly number[],
  ) {}

  static of<T>(items: readonly T[]): ChunkList<T> {
    const parts: T[][] = [];
    for (let i = 0; i < items.length; i += CHUNK) parts.push(items.slice(i, i + CHUNK));
    return ChunkList.from(parts);
  }

  private static from<T>(parts: readonly (readonly T[])[]): ChunkList<T> {
    const ends: number[] = [];
    let n = 0;
    for (const p of parts) ends.push((n += p.length));
    return new ChunkList(parts, ends);
  }

  get length(): number {
    return this.ends.length ? this.ends[this.ends.length - 1] : 0;
  }

  /** The part holding position i (0 <= i < length) and i's place in it. */
  private locate(i: number): [part: number, offset: number] {
    let lo = 0;
    let hi = this.ends.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.ends[mid] > i) hi = mid;
      else lo = mid + 1;
    }
    return [lo, i - (lo > 0 ? this.ends[lo - 1] : 0)];
  }

  at(i: number): T | undefined {
    if (!(i >= 0 && i < this.length)) return undefined;
    const [p, o] = this.locate(i);
    return this.parts[p][o];
  }

  slice(from = 0, to = this.length): T[] {
    const a = Math.max(0, Math.min(this.length, from));
    const b = Math.max(a, Math.min(this.length, to));
    const out: T[] = [];
    if (a === b) return out;
    let [p, o] = this.locate(a);
    for (let left = b - a; left > 0; p++, o = 0) {
      const part = this.parts[p];
      const take = Math.min(left, part.length - o);
      for (let k = 0; k < take; k++) out.push(part[o + k]);
      left -= take;
    }
    return out;
  }

  /** The first position whose item does not come before the sought one (`before(x)` false). */
  lowerBound(before: (x: T) => boolean): number {
    let lo = 0;
    let hi = this.parts.length;
    // The first part whose last item does not come before.
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      const part = this.parts[mid];
      if (before(part[part.length - 1])) lo = mid + 1;
      else hi = mid;
    }
    if (lo === this.parts.length) return this.length;
    const part = this.parts[lo];
    let a = 0;
    let b = part.length;
    while (a < b) {
      const mid = (a + b) >> 1;
      if (before(part[mid])) a = mid + 1;
      else b = mid;
    }
    return (lo > 0 ? this.ends[lo - 1] : 0) + a;
  }

  insert(i: number, item: T): ChunkList<T> {
    if (this.parts.length === 0) return ChunkList.from([[item]]);
    const at = Math.max(0, Math.min(this.length, i));
    // At the very end the item joins the last part.
    const [p, o] = at === this.length ? [this.parts.length - 1, this.parts[this.parts.length - 1].length] : this.locate(at);
    const part = this.parts[p];
    const grown = [...part.slice(0, o), item, ...part.slice(o)];
    const parts = this.parts.slice();
    if (grown.length > 2 * CHUNK) parts.splice(p, 1, grown.slice(0, CHUNK), grown.slice(CHUNK));
    else parts[p] = grown;
    return ChunkList.from(parts);
  }

  remove(i: number): ChunkList<T> {
    if (!(i >= 0 && i < this.length)) return this;
    const [p, o] = this.locate(i);
    const part = this.parts[p];
    const parts = this.parts.slice();
    if (part.length === 1) parts.splice(p, 1);
    else parts[p] = [...part.slice(0, o), ...part.slice(o + 1)];
    return ChunkList.from(parts);
  }
}
