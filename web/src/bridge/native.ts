/*
 * The page's bridge to the native side.
 *
 * Contract with the desktop shell (src/shell/): before the page loads, the shell injects
 * into the top frame of our own scheme a global
 *
 *   window.__TIDE_IPC__ = {
 *     invoke(command: string, args: object): Promise<any>,
 *     listen(event: string, cb: (payload: any) => void): Promise<() => void>,
 *   }
 *
 * `invoke` resolves with the command's JSON reply and rejects with the native error value
 * unchanged (a string, or an array of strings); `listen` resolves with a function that
 * removes the listener. The per-start key stays inside the shell's script. A listener may
 * be handed the payload itself or the envelope {event, payload}; the event module below
 * passes the payload on either way.
 *
 * When `location.search` contains "mock", the development double of the native side is
 * loaded instead (a separate chunk, left out of the application build).
 */
import type { Route, Snapshot, UpdateCheckResult } from '../types';
import type { Transport } from './transport';
import type { Invoke } from './commands';
import { SplicedList, copySnapshot, defineList, listSource, setValue } from './splices';


export type Listener<T> = (payload: T) => void;

export interface PageBridge {
  eventsOk: boolean;
  invoke: Invoke;
  subscribe(l: Listener<Snapshot>): () => void;
  subscribeNavigate(l: Listener<Route>): () => void;
  subscribeInstallProgress(l: Listener<unknown>): () => void;
  subscribeUpdateProgress(l: Listener<unknown>): () => void;
  subscribeUpdateState(l: Listener<UpdateCheckResult>): () => void;
}

/**
 * A shown window that holds the snapshot the native side sent it last is sent only what
 * changed since, as this event, with the payload {base: the version of the snapshot it holds,
 * blocks: {key: value, …}, fields?: {key: {field: value, …}}, splices?: {key: [front, back,
 * [records…]]}}: whole top-level blocks, the changed fields of a view (travel, growth), and for a
 * record list (events, segments, goals, reflections) the one stretch that changed, between the
 * `front` records kept at its front and the `back` ones kept at its back (a year of
 * records is megabytes the page would otherwise parse and compare every second). The bridge
 * merges it into the snapshot it was sent last and hands its snapshot listeners the whole
 * result, exactly what "tide://snapshot" would have carried; a patch written against another
 * snapshot is dropped (the native side sends the whole snapshot to a page that starts, so that
 * happens only while a reloaded page takes over). Subscribed after the five events.
 *
 * A command's arguments name the version of the snapshot the bridge holds (`$snapshot`); a
 * command that answers the snapshot then answers such a patch, which the bridge applies to what
 * it holds, so that its callers still receive the whole snapshot.
 */
export const SNAPSHOT_PATCH_EVENT = 'tide://snapshot-patch';
export const HELD_SNAPSHOT_ARG = '$snapshot';

export interface SnapshotPatch {
  base: number;
  blocks: Partial<Snapshot>;
  fields?: Record<string, Record<string, unknown>>;
  splices?: Record<string, [front: number, back: number, records: unknown[]]>;
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return !!v && typeof v === 'object' && !Array.isArray(v);
}

/** Whether a command's reply is a patch (a snapshot carries `version`, never `base`). */
export function isSnapshotPatch(v: unknown): v is SnapshotPatch {
  return isRecord(v) && typeof v.base === 'number' && isRecord(v.blocks) && !('version' in v);
}

/**
 * The snapshot `held` with the patch in place, keeping the key order and the identity of every
 * block the patch leaves alone; null when the patch is not for `held` or does not fit it.
 */
export function applySnapshotPatch(held: Snapshot | null, patch: unknown): Snapshot | null {
  if (!held || !isSnapshotPatch(patch) || versionOf(held) !== patch.base) return null;
  // A copy that leaves the held snapshot's patched lists as they are (not made into arrays).
  const next = copySnapshot(held);
  for (const [key, value] of Object.entries(patch.blocks)) setValue(next, key, value);
  const before = held as unknown as Record<string, unknown>;
  if (patch.fields !== undefined) {
    if (!isRecord(patch.fields)) return null;
    for (const [key, changed] of Object.entries(patch.fields)) {
      if (!isRecord(before[key]) || !isRecord(changed)) return null;
      setValue(next, key, { ...(before[key] as object), ...changed });
    }
  }
  if (patch.splices !== undefined) {
    if (!isRecord(patch.splices)) return null;
    for (const [key, splice] of Object.entries(patch.splices)) {
      const list = listSource(held, key);
      if (!(Array.isArray(list) || list instanceof SplicedList) || !Array.isArray(splice) || splice.length !== 3) return null;
      const [front, back, records] = splice;
      if (typeof front !== 'number' || typeof back !== 'number' || !Array.isArray(records) || front + back > list.length) return null;
      defineList(next, key, new SplicedList(list, front, back, records));
    }
  }
  return next as unknown as Snapshot;
}

/** A snapshot's version (-1 when it carries none). */
function versionOf(s: unknown): number {
  const v = isRecord(s) ? s.version : undefined;
  return typeof v === 'number' ? v : -1;
}

/** The version a patch brings the page to (a patch that carries no version changes nothing). */
function patchVersion(p: SnapshotPatch): number {
  const v = (p.blocks as { version?: unknown }).version;
  return typeof v === 'number' ? v : p.base;
}

// Subscription order is part of the contract with the native side.
export const BRIDGE_EVENTS = [
  'tide://snapshot',
  'tide://navigate',
  'tide://ai-install-progress',
  'tide://update-progress',
  'tide://update-state',
] as const;


/**
 * `heldSnapshots`: the native side is told which snapshot the bridge holds with every command
 * and may answer with a patch (the shell's transport; the development double answers whole).
 */
export async function buildBridge(transport: Transport, { heldSnapshots = false } = {}): Promise<PageBridge> {
  const sets = BRIDGE_EVENTS.map(() => new Set<Listener<never>>());
  // The snapshot the native side sent last, whole or patched: what its next patch is for.
  let held: Snapshot | null = null;
  // The snapshot the listeners heard of last, and whether a patch the page could not use
  // has it asking for the whole.
  let lastFanned: unknown = null;
  let catchingUp = false;
  // A command's reply as its caller receives it: a patch becomes the whole snapshot it gives.
  async function invokeNative(command: string, args: object = {}): Promise<unknown> {
    const base = heldSnapshots ? held : null;
    const reply = await transport.invoke(command, base ? { ...args, [HELD_SNAPSHOT_ARG]: versionOf(base) } : args);
    if (!isSnapshotPatch(reply)) {
      // A whole snapshot is kept unless it is older than what the bridge holds (one of the same
      // number was read later); listeners hear of it from the events, as before.
      if (heldSnapshots && versionOf(reply) >= 0 && (!held || versionOf(reply) >= versionOf(held)))
        held = reply as unknown as Snapshot;
      return reply;
    }
    if (held && versionOf(held) === reply.base) {
      const merged = applySnapshotPatch(held, reply);
      if (merged) {
        // The events did not bring it (a failed send): the listeners hear of it here.
        held = merged;
        fanOut(0, merged);
        return merged;
      }
    }
    // The events brought the page this far already (they travel before the reply).
    if (held && patchVersion(reply) <= versionOf(held)) return held;
    // Not for what the page holds: ask for the whole.
    const whole = (await transport.invoke('get_snapshot', {})) as Snapshot;
    if (!held || versionOf(whole) >= versionOf(held)) held = whole;
    return whole;
  }
  const bridge: PageBridge = {
    eventsOk: true,
    invoke: invokeNative as Invoke,
    subscribe: (l) => add(0, l),
    subscribeNavigate: (l) => add(1, l),
    subscribeInstallProgress: (l) => add(2, l),
    subscribeUpdateProgress: (l) => add(3, l),
    subscribeUpdateState: (l) => add(4, l),
  };
  function add<T>(i: number, l: Listener<T>): () => void {
    const set = sets[i] as Set<Listener<T>>;
    set.add(l);
    return () => {
      set.delete(l);
    };
  }
  function fanOut(i: number, payload: unknown) {
    if (i === 0) lastFanned = payload;
    for (const l of [...sets[i]]) {
      try {
        (l as Listener<unknown>)(payload);
      } catch (err) {
        console.error('tide: 事件处理出错', err);
      }
    }
  }
  try {
    for (let i = 0; i < BRIDGE_EVENTS.length; i++) {
      await transport.listen(BRIDGE_EVENTS[i], (payload) => {
        if (i === 0) held = payload as Snapshot;
        fanOut(i, payload);
      });
    }
    await transport.listen(SNAPSHOT_PATCH_EVENT, (payload) => {
      const merged = applySnapshotPatch(held, payload);
      if (merged) {
        held = merged;
        fanOut(0, merged);
        return;
      }
      // Written against a snapshot the page never received (it overtook the reply that
      // carried it): the native side would go on patching what it thinks the page holds,
      // so the page asks for what it lacks. One it has passed already is done.
      if (!heldSnapshots || catchingUp || (held && isSnapshotPatch(payload) && patchVersion(payload) <= versionOf(held)))
        return;
      catchingUp = true;
      invokeNative('get_snapshot')
        .then((s) => {
          if (s === held && s !== lastFanned) fanOut(0, s);
        })
        .catch((err) => console.error('tide: 快照补取失败', err))
        .finally(() => {
          catchingUp = false;
        });
    });
  } catch (err) {
    bridge.eventsOk = false;
    console.error('tide: 快照事件订阅失败', err);
  }
  return bridge;
}

export function isMockMode(search: string = location.search): boolean {
  return search.includes('mock');
}

async function createBridge(): Promise<PageBridge> {
  if (isMockMode()) {
    if (__TIDE_WITH_MOCK__) {
      const mock = await import('../mock/mock');
      return buildBridge(mock.installMock());
    }
    throw new Error('这个版本没有模拟模式');
  }
  const [{ invoke }, { listen }] = await Promise.all([import('./core'), import('./event')]);
  return buildBridge({ invoke, listen }, { heldSnapshots: true });
}

let pending: Promise<PageBridge> | null = null;

/** The one bridge of this page load; later callers share the first caller's result. */
export function getBridge(): Promise<PageBridge> {
  if (!pending) pending = createBridge();
  return pending;
}
