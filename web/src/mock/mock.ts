// Development double of the native side. Loaded only when the page's query contains
// "mock"; the application build leaves it out.
//
// window.__TIDE_MOCK_FIXTURE__ (optional, set before the page loads):
//   { snapshot, replies: { command: value | { error: value } }, pendingRoute, subscribeFails, delayMs }
// window.__tideMock: { calls, emit(event, payload), setSnapshot(snapshot), setReply(command, value) }
//
// A command without a scripted reply answers the current snapshot, except
// take_pending_route (the fixture's pendingRoute once, then null) and update_peek (null).
// Without a fixture the simulated document answers (and refuses) as the native side would.
import type { CommandName, CommandReply } from '../bridge/commands';
import type { Transport } from '../bridge/transport';
import type { Snapshot } from '../types';
import { simulatedReply, simulatedSnapshot, simulate } from './simulated';

interface Fixture {
  snapshot?: Snapshot;
  replies?: Partial<Record<CommandName, unknown>>;
  pendingRoute?: { page: string; param?: string | null } | null;
  subscribeFails?: boolean;
  delayMs?: number;
}

export interface MockControl {
  calls: { cmd: CommandName; args: unknown }[];
  emit(event: string, payload: unknown): void;
  setSnapshot(snapshot: Snapshot): void;
  setReply<C extends CommandName>(command: C, value: CommandReply<C> | { error: unknown }): void;
}

declare global {
  interface Window {
    __TIDE_MOCK_FIXTURE__?: Fixture;
    __tideMock?: MockControl;
  }
}

function isErrorReply(v: unknown): v is { error: unknown } {
  return !!v && typeof v === 'object' && !Array.isArray(v) && Object.keys(v).length === 1 && 'error' in v;
}

export function installMock(): Transport {
  const fixture = window.__TIDE_MOCK_FIXTURE__;
  const withFixture = !!fixture;
  let snapshot: Snapshot = structuredClone(fixture?.snapshot ?? simulatedSnapshot(Date.now()));
  const replies = new Map<string, unknown>(Object.entries(fixture?.replies ?? {}));
  let pendingRoute = fixture?.pendingRoute ?? null;
  const delayMs = fixture?.delayMs ?? 0;
  const listeners = new Map<string, Set<(p: unknown) => void>>();

  const emit = (event: string, payload: unknown) => {
    for (const cb of [...(listeners.get(event) ?? [])]) cb(structuredClone(payload));
  };

  const control: MockControl = {
    calls: [],
    emit,
    setSnapshot(next) {
      snapshot = structuredClone(next);
      emit('tide://snapshot', snapshot);
    },
    setReply(command, value) {
      replies.set(command, value);
    },
  };
  window.__tideMock = control;

  const answer = (command: CommandName, args: object): unknown => {
    if (replies.has(command)) {
      const r = replies.get(command);
      if (isErrorReply(r)) throw r.error;
      return r;
    }
    if (command === 'take_pending_route') {
      const r = pendingRoute;
      pendingRoute = null;
      return r;
    }
    if (command === 'update_peek') return null;
    if (!withFixture) {
      const own = simulatedReply(snapshot, command, args, Date.now());
      if (own) return own.reply;
      snapshot = simulate(snapshot, command, args, Date.now());
      queueMicrotask(() => emit('tide://snapshot', snapshot));
    }
    return snapshot;
  };

  if (!withFixture) {
    // A living document for development: time moves on once a second.
    setInterval(() => {
      snapshot = { ...snapshot, now: Date.now() };
      emit('tide://snapshot', snapshot);
    }, 1000);
  }

  return {
    invoke(name, args) {
      // The page only sends the map's commands; the shell's IPC is typed by plain names.
      const command = name as CommandName;
      control.calls.push({ cmd: command, args: structuredClone(args ?? {}) });
      const run = () => {
        try {
          return Promise.resolve(structuredClone(answer(command, args ?? {})));
        } catch (err) {
          return Promise.reject(err);
        }
      };
      if (delayMs > 0) return new Promise((resolve, reject) => setTimeout(() => run().then(resolve, reject), delayMs));
      return run();
    },
    async listen(event, cb) {
      if (fixture?.subscribeFails) throw new Error(`mock: 订阅 ${event} 失败`);
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(cb);
      return () => {
        set?.delete(cb);
      };
    },
  };
}
