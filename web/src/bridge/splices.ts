// Where a record list of the snapshot came from. A patch changes one stretch of a list (the
// records between `front` kept at its front and `back` kept at its back); the bridge notes
// which list the new one was made from, so that what is derived from a list of years of
// records can follow the change instead of reading the whole list again.

export interface ListSplice {
  /** The list the new one was made from. */
  from: readonly unknown[];
  front: number;
  back: number;
}

// Keyed weakly by the new list: a note lives exactly as long as the list it describes.
const made = new WeakMap<readonly unknown[], ListSplice>();

export function noteSplice(list: readonly unknown[], splice: ListSplice): void {
  made.set(list, splice);
}

/** How `list` was made from an earlier list by a patch; undefined for a list that came whole. */
export function spliceOf(list: readonly unknown[]): ListSplice | undefined {
  return made.get(list);
}
