// The record lists of a patched snapshot. A patch changes one stretch of a list (the records
// between `front` kept at its front and `back` kept at its back); copying a list of years of
// records for each tap is the largest part of a tap's cost on the page, so the new list is
// kept as the change to the one it came from and made into an array only when something
// reads it. What is derived from a list (the diary's index, the comparison of two snapshots)
// follows the change instead, through `listSource`, without making the array.

/** A list a patch changed, made into an array when first read. */
export class SplicedList {
  readonly length: number;
  private made: readonly unknown[] | null = null;
  // How many lists not yet made lie between this one and an array.
  private depth: number;

  constructor(
    private source: SplicedList | readonly unknown[] | null,
    readonly front: number,
    readonly back: number,
    readonly records: readonly unknown[],
  ) {
    const from = source!;
    this.length = front + records.length + back;
    this.depth = from instanceof SplicedList && !from.made ? from.depth + 1 : 1;
    // A long run of patches nobody read is made into an array now and then, so that reading
    // one record stays short and the lists a patch replaced are let go.
    if (this.depth > MAX_DEPTH && from instanceof SplicedList) {
      from.array();
      this.depth = 1;
    }
  }

  // Once this list is an array, the one it came from is held weakly: kept while something else
  // keeps it (an index that follows the patches), let go otherwise.
  private fromRef: WeakRef<SplicedList | readonly unknown[]> | null = null;

  /** The list this one was made from; null when it was let go. */
  get from(): SplicedList | readonly unknown[] | null {
    return this.source ?? this.fromRef?.deref() ?? null;
  }

  at(i: number): unknown {
    if (this.made) return this.made[i];
    const from = this.source!;
    if (i < this.front) return recordAt(from, i);
    if (i < this.front + this.records.length) return this.records[i - this.front];
    return recordAt(from, i - this.length + from.length);
  }

  array(): readonly unknown[] {
    if (this.made) return this.made;
    // The lists not yet made back to the nearest array, applied to one copy of it.
    const chain: SplicedList[] = [];
    let base: SplicedList | readonly unknown[] = this;
    while (base instanceof SplicedList && !base.made) {
      chain.push(base);
      base = base.source!;
    }
    let out = (base instanceof SplicedList ? base.made! : base).slice();
    for (let k = chain.length - 1; k >= 0; k--) {
      const { front, back, records } = chain[k];
      if (records.length > 1000) out = out.slice(0, front).concat(records, out.slice(out.length - back));
      else out.splice(front, out.length - front - back, ...records);
    }
    this.made = out;
    this.fromRef = new WeakRef(this.source!);
    this.source = null;
    return out;
  }
}

const MAX_DEPTH = 64;

function recordAt(list: SplicedList | readonly unknown[], i: number): unknown {
  return list instanceof SplicedList ? list.at(i) : list[i];
}

// The lists of each patched snapshot not read as arrays yet, by key.
const lazy = new WeakMap<object, Map<string, SplicedList>>();

/** Sets `obj[key]` to `list`, made into an array when first read. */
export function defineList(obj: object, key: string, list: SplicedList): void {
  let lists = lazy.get(obj);
  if (!lists) lazy.set(obj, (lists = new Map()));
  lists.set(key, list);
  Object.defineProperty(obj, key, {
    get: () => list.array(),
    enumerable: true,
    configurable: true,
  });
}

/** What `obj[key]` holds without making a patched list into an array: the list, or the value. */
export function listSource(obj: object | null | undefined, key: string): unknown {
  if (!obj) return undefined;
  return lazy.get(obj)?.get(key) ?? (obj as Record<string, unknown>)[key];
}

/** A copy of `obj` (own keys in order) that leaves its patched lists as they are. */
export function copySnapshot<T extends object>(obj: T): Record<string, unknown> {
  const out = Object.defineProperties({}, Object.getOwnPropertyDescriptors(obj)) as Record<string, unknown>;
  const lists = lazy.get(obj);
  if (lists) lazy.set(out, new Map(lists));
  return out;
}

/** Gives `to[key]` what `from[key]` holds, a patched list staying as it is. */
export function shareKey(to: object, from: object, key: string): void {
  Object.defineProperty(to, key, Object.getOwnPropertyDescriptor(from, key)!);
  const list = lazy.get(from)?.get(key);
  if (list) {
    let lists = lazy.get(to);
    if (!lists) lazy.set(to, (lists = new Map()));
    lists.set(key, list);
  } else lazy.get(to)?.delete(key);
}

/** Sets a plain value on an object from `copySnapshot`, in place of whatever was there. */
export function setValue(obj: Record<string, unknown>, key: string, value: unknown): void {
  lazy.get(obj)?.delete(key);
  Object.defineProperty(obj, key, { value, writable: true, enumerable: true, configurable: true });
}

/** A list's length, without making a patched list into an array. */
export function listLength(obj: object | null | undefined, key: string): number {
  const v = listSource(obj, key);
  return v instanceof SplicedList || Array.isArray(v) ? v.length : 0;
}
