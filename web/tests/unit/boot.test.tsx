import { useEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act as rtlAct, render } from '@testing-library/react';
import { buildBridge } from '../../src/bridge/native';
import type { Transport } from '../../src/bridge/transport';
import { settleWithin, startBoot } from '../../src/state/boot';
import { AppProvider, useApp } from '../../src/state/AppProvider';
import type { Snapshot } from '../../src/types';

const snap = (now: number): Snapshot => ({ now, settings: { nickname: '小獭' }, onboardingDone: true });

/** A transport whose get_snapshot reply the test lets through (or fails) when it chooses. */
function heldTransport() {
  const calls: string[] = [];
  const listeners = new Map<string, (p: unknown) => void>();
  let release: (s: Snapshot) => void = () => undefined;
  let fail: (e: unknown) => void = () => undefined;
  const transport: Transport = {
    invoke(command) {
      calls.push(command);
      if (command !== 'get_snapshot') return Promise.resolve(null);
      return new Promise((resolve, reject) => {
        release = resolve;
        fail = reject;
      });
    },
    async listen(event, cb) {
      listeners.set(event, cb);
      return () => listeners.delete(event);
    },
  };
  return {
    transport,
    calls,
    event: (s: Snapshot) => listeners.get('tide://snapshot')?.(s),
    reply: async (s: Snapshot) => {
      release(s);
      await Promise.resolve();
      await Promise.resolve();
    },
    fail: async (e: unknown) => {
      fail(e);
      await Promise.resolve();
      await Promise.resolve();
    },
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => {
  vi.useRealTimers();
});

describe('page start', () => {
  // What arrives before the provider takes over, in order; the provider must end up where
  // it would have been had it subscribed and asked itself: the last arrival wins.
  it.each([
    ['the reply', ['reply 1'], 1, false],
    ['an event, then the reply', ['event 2', 'reply 1'], 1, false],
    ['the reply, then an event', ['reply 1', 'event 2'], 2, false],
    ['nothing yet', [], null, true],
    ['an event, the reply still on its way', ['event 2'], 2, true],
  ] as const)('hands over after %s', async (_what, arrivals, latest, replyPending) => {
    const t = heldTransport();
    const boot = startBoot(buildBridge(t.transport));
    await flush();
    for (const a of arrivals) {
      const [kind, n] = a.split(' ');
      if (kind === 'event') t.event(snap(Number(n)));
      else await t.reply(snap(Number(n)));
    }
    expect(boot.latest()?.now ?? null).toBe(latest);
    const handed = boot.handOver()!;
    expect(handed.latest?.now ?? null).toBe(latest);
    expect(handed.pending !== null).toBe(replyPending);
    // After the hand-over nothing is kept: the provider's own subscription takes over.
    t.event(snap(3));
    if (replyPending) {
      await t.reply(snap(1));
      await expect(handed.pending).resolves.toEqual(snap(1));
    }
    expect(boot.latest()).toBeNull();
    expect(boot.handOver()).toBeNull();
    expect(t.calls).toEqual(['get_snapshot']);
  });

  it('settles on the first snapshot, a failed ask or a failed bridge, never rejecting', async () => {
    const t = heldTransport();
    let done = false;
    const boot = startBoot(buildBridge(t.transport));
    void boot.settled.then(() => (done = true));
    await flush();
    t.event(snap(2));
    await flush();
    expect(done).toBe(false); // an event alone: the reply is what was asked for
    await t.fail('数据文件读不出来');
    await flush();
    expect(done).toBe(true);
    await expect(boot.handOver()!.pending).rejects.toBe('数据文件读不出来');

    const broken = startBoot(Promise.reject(new Error('原生接口不可用')));
    await expect(broken.settled).resolves.toBeUndefined();
  });

  it('waits for a promise at most the given time', async () => {
    vi.useFakeTimers();
    let done = false;
    void settleWithin(new Promise(() => undefined), 250).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(249);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);

    let early = false;
    void settleWithin(Promise.reject(new Error('x')), 250).then(() => (early = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(early).toBe(true);
  });
});

describe('application provider after the page start', () => {
  function Probe({ seen }: { seen: (Snapshot | null)[] }) {
    seen.push(useApp().snap);
    return null;
  }

  // What mounts with the first snapshot asks the native side from its first effect on.
  function AsksOnMount({ answers }: { answers: unknown[] }) {
    const { invoke } = useApp();
    useEffect(() => {
      invoke('get_local_weather').then(
        (w) => answers.push(w),
        (e: Error) => answers.push(e.message),
      );
    }, [invoke, answers]);
    return null;
  }

  it('renders the kept snapshot at once with the bridge, asks nothing again and follows later events', async () => {
    const t = heldTransport();
    const boot = startBoot(buildBridge(t.transport));
    await flush();
    await t.reply(snap(1));
    const seen: (Snapshot | null)[] = [];
    const answers: unknown[] = [];
    await rtlAct(async () => {
      render(
        <AppProvider boot={boot}>
          <Probe seen={seen} />
          <AsksOnMount answers={answers} />
        </AppProvider>,
      );
    });
    expect(seen[0]?.now).toBe(1);
    expect(answers).toEqual([null]);
    expect(t.calls.filter((c) => c !== 'get_local_weather')).toEqual(['get_snapshot', 'update_peek', 'take_pending_route']);
    await rtlAct(async () => t.event(snap(5)));
    expect(seen.at(-1)?.now).toBe(5);
  });

  it('takes a reply that comes after it started, and shows a failed one as the boot error', async () => {
    for (const outcome of ['reply', 'fail'] as const) {
      const t = heldTransport();
      const boot = startBoot(buildBridge(t.transport));
      const out: { current: ReturnType<typeof useApp> | null } = { current: null };
      function Out() {
        out.current = useApp();
        return null;
      }
      await rtlAct(async () => {
        render(
          <AppProvider boot={boot}>
            <Out />
          </AppProvider>,
        );
      });
      expect(out.current?.snap).toBeNull();
      await rtlAct(async () => (outcome === 'reply' ? t.reply(snap(4)) : t.fail('数据文件读不出来')));
      if (outcome === 'reply') expect(out.current?.snap?.now).toBe(4);
      else expect(out.current?.bootError).toBe('数据文件读不出来');
      expect(t.calls.filter((c) => c === 'get_snapshot')).toEqual(['get_snapshot']);
    }
  });
});
