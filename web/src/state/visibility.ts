import { useEffect, useState } from 'react';
import { SplicedList, copySnapshot, listSource, shareKey } from '../bridge/splices';

/** Whether the page is shown now (the document's visibility). */
export function documentVisible(): boolean {
  return typeof document === 'undefined' || document.visibilityState !== 'hidden';
}

/**
 * Follows the document's visibility. A hidden window does no work: surfaces stop their
 * timers, animations and video while this is false (the native side sends a hidden
 * window no snapshots either, and the current one first when it is shown again).
 */
export function useDocumentVisible(): boolean {
  const [visible, setVisible] = useState(documentVisible);
  useEffect(() => {
    const update = () => setVisible(documentVisible());
    document.addEventListener('visibilitychange', update);
    update();
    return () => document.removeEventListener('visibilitychange', update);
  }, []);
  return visible;
}

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameValue(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  for (const k of ka) {
    if (!Object.prototype.hasOwnProperty.call(b, k)) return false;
    if (!sameValue((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k])) return false;
  }
  return true;
}

// Pairs of blocks found equal before. Snapshots are never changed in place, so a pair stays
// equal; a block the page holds from a command's reply and its twin from the events (which
// patches keep reusing) are then compared once, not on every snapshot.
const knownSame = new WeakMap<object, WeakSet<object>>();

/** Whether patched list `b`, made from `a`, holds the same: only the stretch it replaced is read. */
function sameSplice(a: SplicedList | readonly unknown[], b: SplicedList): boolean {
  if (a.length !== b.length) return false;
  const at = (i: number) => (a instanceof SplicedList ? a.at(i) : a[i]);
  for (let i = b.front; i < b.length - b.back; i++) if (!sameValue(at(i), b.at(i))) return false;
  return true;
}

function sameBlock(a: object, b: object): boolean {
  if (a === b || knownSame.get(a)?.has(b)) return true;
  if (!sameValue(a, b)) return false;
  let seen = knownSame.get(a);
  if (!seen) knownSame.set(a, (seen = new WeakSet()));
  seen.add(b);
  return true;
}

/**
 * The next snapshot with every top-level block that did not change taken from the
 * previous one, so that lists derived from a block (memoised on that block, not on the
 * whole snapshot) are not derived again when only the clock or a meter moved. A list that a
 * patch changed is compared over the stretch it replaced and is not made into an array.
 */
export function shareUnchanged<T extends object>(prev: T | null, next: T): T {
  if (!prev || prev === next) return next;
  const out = copySnapshot(next);
  let reused = 0;
  for (const key of Object.keys(out)) {
    if (!Object.prototype.hasOwnProperty.call(prev, key)) continue;
    const value = listSource(next, key);
    const old = listSource(prev, key);
    if (value === old) {
      // The same list (or value) already.
    } else if (value instanceof SplicedList) {
      if (value.from !== old || !sameSplice(old as SplicedList | readonly unknown[], value)) continue;
    } else {
      const before = old instanceof SplicedList ? old.array() : old;
      if (typeof value !== 'object' || value === null || typeof before !== 'object' || before === null || !sameBlock(before, value)) continue;
    }
    shareKey(out, prev, key);
    reused++;
  }
  return reused === 0 ? next : (out as T);
}
