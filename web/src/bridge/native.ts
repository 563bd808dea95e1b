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
 * A shown window that holds the snapshot the native side sent it last is sent only the
 * top-level blocks whose text changed since, as this event, with the payload
 * {base: the version of the snapshot it holds, blocks: {key: value, …}} (a year of records is
 * megabytes the page would otherwise parse and compare every second). The bridge merges the
 * blocks into the snapshot it was sent last and hands its snapshot listeners the whole result,
 * exactly what "tide://snapshot" would have carried; a patch written against another
 * snapshot is dropped (the native side sends the whole snapshot to a page that starts, so
 * that happens only while a reloaded page takes over). Subscribed after the five events.
 */
export const SNAPSHOT_PATCH_EVENT = 'tide://snapshot-patch';

export interface SnapshotPatch {
  base: number;
  blocks: Partial<Snapshot>;
}

/**
 * The snapshot `held` with the patch's blocks in its place, keeping the key order and the
 * identity of every block the patch leaves alone; null when the patch is not for `held`.
 */
export function applySnapshotPatch(held: Snapshot | null, patch: unknown): Snapshot | null {
  if (!held || !patch || typeof patch !== 'object') return null;
  const p = patch as Partial<SnapshotPatch>;
  if (typeof p.base !== 'number' || held.version !== p.base) return null;
  if (!p.blocks || typeof p.blocks !== 'object' || Array.isArray(p.blocks)) return null;
  return { ...held, ...p.blocks };
}

// Subscription order is part of the contract with the native side.
export const BRIDGE_EVENTS = [
  'tide://snapshot',
  'tide://navigate',
  'tide://ai-install-progress',
  'tide://update-progress',
  'tide://update-state',
] as const;


export async function buildBridge(transport: Transport): Promise<PageBridge> {
  const sets = BRIDGE_EVENTS.map(() => new Set<Listener<never>>());
  const bridge: PageBridge = {
    eventsOk: true,
    invoke: ((command: string, args: object = {}) => transport.invoke(command, args)) as Invoke,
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
    for (const l of [...sets[i]]) {
      try {
        (l as Listener<unknown>)(payload);
      } catch (err) {
        console.error('tide: 事件处理出错', err);
      }
    }
  }
  // The snapshot the native side sent last, whole or patched: what its next patch is for.
  let held: Snapshot | null = null;
  try {
    for (let i = 0; i < BRIDGE_EVENTS.length; i++) {
      await transport.listen(BRIDGE_EVENTS[i], (payload) => {
        if (i === 0) held = payload as Snapshot;
        fanOut(i, payload);
      });
    }
    await transport.listen(SNAPSHOT_PATCH_EVENT, (payload) => {
      const merged = applySnapshotPatch(held, payload);
      if (!merged) return;
      held = merged;
      fanOut(0, merged);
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
  return buildBridge({ invoke, listen });
}

let pending: Promise<PageBridge> | null = null;

/** The one bridge of this page load; later callers share the first caller's result. */
export function getBridge(): Promise<PageBridge> {
  if (!pending) pending = createBridge();
  return pending;
}
