import { describe, expect, it, vi } from 'vitest';
import { act as rtlAct, render, screen } from '@testing-library/react';
import { applySnapshotPatch, buildBridge, BRIDGE_EVENTS, SNAPSHOT_PATCH_EVENT } from '../../src/bridge/native';
import { unwrapEvent } from '../../src/bridge/event';
import type { PageBridge } from '../../src/bridge/native';
import type { Transport } from '../../src/bridge/transport';
import { AppProvider, useApp } from '../../src/state/AppProvider';
import type { AppContextValue } from '../../src/state/AppProvider';
import { Toasts } from '../../src/app/Toasts';
import { SaveStatus, SAVE_RESTORED_TEXT } from '../../src/app/SaveStatus';
import { MainShell } from '../../src/app/MainShell';
import type { Snapshot } from '../../src/types';

function fakeTransport(opts: { failOn?: string; replies?: Record<string, (args: unknown) => unknown> } = {}) {
  const calls: string[] = [];
  const listened: string[] = [];
  const listeners = new Map<string, (p: unknown) => void>();
  const transport: Transport = {
    async invoke(command, args) {
      calls.push(command);
      const r = opts.replies?.[command];
      return r ? r(args) : null;
    },
    async listen(event, cb) {
      listened.push(event);
      if (event === opts.failOn) throw new Error('no events here');
      listeners.set(event, cb);
      return () => listeners.delete(event);
    },
  };
  return { transport, calls, listened, emit: (e: string, p: unknown) => listeners.get(e)?.(p) };
}

const snap = (now: number, extra: Partial<Snapshot> = {}): Snapshot => ({ now, settings: { nickname: '小獭' }, onboardingDone: true, ...extra });

function Probe({ out }: { out: { current: AppContextValue | null } }) {
  out.current = useApp();
  return null;
}

async function mount(bridge: Promise<PageBridge>, children: React.ReactNode = null) {
  const out: { current: AppContextValue | null } = { current: null };
  await rtlAct(async () => {
    render(
      <AppProvider bridgePromise={bridge}>
        <Probe out={out} />
        {children}
      </AppProvider>,
    );
  });
  return out;
}

describe('bridge', () => {
  it('subscribes to the five events one after another, in order, then to the snapshot patches', async () => {
    const t = fakeTransport();
    const b = await buildBridge(t.transport);
    expect(t.listened).toEqual([...BRIDGE_EVENTS, SNAPSHOT_PATCH_EVENT]);
    expect(b.eventsOk).toBe(true);
    const seen: unknown[] = [];
    const off = b.subscribe((s) => seen.push(s));
    t.emit('tide://snapshot', { now: 1 });
    off();
    t.emit('tide://snapshot', { now: 2 });
    expect(seen).toEqual([{ now: 1 }]);
  });

  it('keeps working without events when a subscription fails', async () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const t = fakeTransport({ failOn: 'tide://ai-install-progress' });
    const b = await buildBridge(t.transport);
    expect(b.eventsOk).toBe(false);
    expect(err).toHaveBeenCalledWith('tide: 快照事件订阅失败', expect.any(Error));
    err.mockRestore();
  });

  it('merges a patch into the snapshot it was sent last and hands on the whole snapshot', async () => {
    const t = fakeTransport();
    const b = await buildBridge(t.transport);
    const seen: Snapshot[] = [];
    b.subscribe((s) => seen.push(s));
    const whole = (version: number, now: number, water: number) =>
      ({ version, settings: { nickname: '小獭' }, water: { todayMl: water, goalMl: 1700 }, events: [{ id: 'evt_1' }], now }) as unknown as Snapshot;
    t.emit('tide://snapshot', whole(7, 1000, 250));
    t.emit(SNAPSHOT_PATCH_EVENT, { base: 7, blocks: { version: 8, now: 2000 } });
    t.emit(SNAPSHOT_PATCH_EVENT, { base: 8, blocks: { version: 9, water: { todayMl: 500, goalMl: 1700 }, now: 3000 } });
    expect(seen).toHaveLength(3);
    // Byte for byte what the whole snapshot would have been, key order included.
    expect(JSON.stringify(seen[1])).toBe(JSON.stringify(whole(8, 2000, 250)));
    expect(JSON.stringify(seen[2])).toBe(JSON.stringify(whole(9, 3000, 500)));
    // The blocks a patch left alone keep their identity.
    expect(seen[2].events).toBe(seen[0].events);
    expect(seen[2].settings).toBe(seen[0].settings);
    expect(seen[2].water).not.toBe(seen[1].water);
    // A patch written against another snapshot than the one held is dropped; a whole
    // snapshot is taken as it comes.
    t.emit(SNAPSHOT_PATCH_EVENT, { base: 5, blocks: { version: 10, now: 4000 } });
    expect(seen).toHaveLength(3);
    t.emit('tide://snapshot', whole(11, 5000, 750));
    t.emit(SNAPSHOT_PATCH_EVENT, { base: 11, blocks: { version: 12 } });
    expect(seen.map((s) => s.version)).toEqual([7, 8, 9, 11, 12]);
  });

  it('asks for what it lacks when a patch is written against a snapshot it never received', async () => {
    // The native side counts a page as holding the snapshot it answered; a patch that overtook
    // that answer would otherwise leave the page behind for good.
    const asked: unknown[] = [];
    let answer: (args: Record<string, unknown>) => unknown = () => ({ version: 7, now: 1000, water: { todayMl: 0 } });
    const t = fakeTransport({
      replies: {
        get_snapshot: (args) => {
          asked.push(args);
          return answer(args as Record<string, unknown>);
        },
      },
    });
    const b = await buildBridge(t.transport, { heldSnapshots: true });
    const seen: Snapshot[] = [];
    b.subscribe((s) => seen.push(s));
    await b.invoke('get_snapshot');
    expect(asked).toEqual([{}]);
    answer = (args) => ({ base: args.$snapshot, blocks: { version: 9, now: 3000, water: { todayMl: 250 } } });
    // Two it cannot use while one ask is out: one ask, for what changed since what it holds.
    t.emit(SNAPSHOT_PATCH_EVENT, { base: 8, blocks: { version: 9, now: 3000 } });
    t.emit(SNAPSHOT_PATCH_EVENT, { base: 8, blocks: { version: 9, now: 3000 } });
    await vi.waitFor(() => expect(seen.map((s) => s.version)).toEqual([9]), { timeout: 30_000 });
    expect(asked).toEqual([{}, { $snapshot: 7 }]);
    expect(seen[0]).toEqual({ version: 9, now: 3000, water: { todayMl: 250 } });
    // One it has passed already asks nothing.
    t.emit(SNAPSHOT_PATCH_EVENT, { base: 8, blocks: { version: 9, now: 3000 } });
    await Promise.resolve();
    expect(asked).toHaveLength(2);
    // Answered whole, the listeners hear of it once.
    answer = () => ({ version: 12, now: 5000 });
    t.emit(SNAPSHOT_PATCH_EVENT, { base: 11, blocks: { version: 12, now: 5000 } });
    await vi.waitFor(() => expect(seen.map((s) => s.version)).toEqual([9, 12]), { timeout: 30_000 });
  });

  it.each([
    ['nothing held', null, { base: 1, blocks: {} }],
    ['another base', { version: 2 }, { base: 1, blocks: {} }],
    ['no base', { version: 1 }, { blocks: {} }],
    ['blocks not an object', { version: 1 }, { base: 1, blocks: [1] }],
    ['not an object', { version: 1 }, 'text'],
  ])('drops a patch with %s', (_what, held, patch) => {
    expect(applySnapshotPatch(held as Snapshot | null, patch)).toBeNull();
  });

  it('puts changed fields and a list\'s changed stretch in place', async () => {
    const t = fakeTransport();
    const b = await buildBridge(t.transport);
    const seen: Snapshot[] = [];
    b.subscribe((s) => seen.push(s));
    const e = (id: string, note: string | null = null) => ({ id, note });
    const whole = (version: number, events: unknown[], today: number) =>
      ({ version, events, travel: { todayVitality: today, receipts: [{ no: 1 }] }, goals: [{ id: 'g' }] }) as unknown as Snapshot;
    t.emit('tide://snapshot', whole(3, [e('a'), e('b'), e('c')], 1));
    // An append, an edit in the middle, a removal at the front, each with a changed field.
    t.emit(SNAPSHOT_PATCH_EVENT, { base: 3, blocks: { version: 4 }, fields: { travel: { todayVitality: 2 } }, splices: { events: [3, 0, [e('d')]] } });
    t.emit(SNAPSHOT_PATCH_EVENT, { base: 4, blocks: { version: 5 }, splices: { events: [1, 2, [e('b', '散步')]] } });
    t.emit(SNAPSHOT_PATCH_EVENT, { base: 5, blocks: { version: 6 }, fields: { travel: { todayVitality: 3 } }, splices: { events: [0, 3, []] } });
    expect(JSON.stringify(seen[1])).toBe(JSON.stringify(whole(4, [e('a'), e('b'), e('c'), e('d')], 2)));
    expect(JSON.stringify(seen[2])).toBe(JSON.stringify(whole(5, [e('a'), e('b', '散步'), e('c'), e('d')], 2)));
    expect(JSON.stringify(seen[3])).toBe(JSON.stringify(whole(6, [e('b', '散步'), e('c'), e('d')], 3)));
    // Records and fields the patches left alone keep their identity.
    expect(seen[3].events![1]).toBe(seen[0].events![2]);
    expect(seen[3].travel!.receipts).toBe(seen[0].travel!.receipts);
    expect(seen[3].goals).toBe(seen[0].goals);
  });

  it.each([
    ['a splice past the end', { base: 1, blocks: {}, splices: { events: [1, 1, []] } }],
    ['a splice of a block that is no list', { base: 1, blocks: {}, splices: { now: [0, 0, []] } }],
    ['fields of a block that is no object', { base: 1, blocks: {}, fields: { events: { a: 1 } } }],
  ])('drops a patch with %s', (_what, patch) => {
    expect(applySnapshotPatch({ version: 1, now: 5, events: [{ id: 'a' }] } as unknown as Snapshot, patch)).toBeNull();
  });

  it('names the snapshot it holds in a command and answers the patched reply whole', async () => {
    const args: unknown[] = [];
    const current = { version: 2, now: 10, events: [{ id: 'a' }] } as unknown as Snapshot;
    const replies: unknown[] = [
      // The events did not bring version 3 (a failed send): the reply's patch is applied.
      { base: 2, blocks: { version: 3, now: 20 }, splices: { events: [1, 0, [{ id: 'b' }]] } },
      // Written against the snapshot the page held before; the events brought version 4 since.
      { base: 3, blocks: { version: 4, now: 30 } },
      // Not for what is held: the whole is asked for.
      { base: 1, blocks: { version: 9 } },
    ];
    const t = fakeTransport({
      replies: {
        confirm_care: (a) => {
          args.push(a);
          return replies.shift();
        },
        get_snapshot: () => ({ version: 9, now: 90, events: [] }),
      },
    });
    const b = await buildBridge(t.transport, { heldSnapshots: true });
    const seen: Snapshot[] = [];
    b.subscribe((s) => seen.push(s));
    t.emit('tide://snapshot', current);
    const first = await b.invoke('confirm_care', { types: ['water'] });
    expect(first).toEqual({ version: 3, now: 20, events: [{ id: 'a' }, { id: 'b' }] });
    expect(seen.at(-1)).toBe(first);
    t.emit(SNAPSHOT_PATCH_EVENT, { base: 3, blocks: { version: 4, now: 30 } });
    expect(await b.invoke('confirm_care', { types: ['water'] })).toBe(seen.at(-1));
    expect(await b.invoke('confirm_care', { types: ['water'] })).toEqual({ version: 9, now: 90, events: [] });
    expect(args).toEqual([
      { types: ['water'], $snapshot: 2 },
      { types: ['water'], $snapshot: 4 },
      { types: ['water'], $snapshot: 4 },
    ]);
  });

  it('passes native rejections through unchanged', async () => {
    const t = fakeTransport({ replies: { import_preview: () => Promise.reject(['格式不对', '版本太新']) } });
    const b = await buildBridge(t.transport);
    await expect(b.invoke('import_preview')).rejects.toEqual(['格式不对', '版本太新']);
  });
});

describe('event payloads', () => {
  it.each([
    [{ event: 'tide://navigate', payload: { page: 'rest', param: null } }, { page: 'rest', param: null }],
    [{ event: 'tide://navigate', payload: null }, null],
    [{ page: 'rest', param: null }, { page: 'rest', param: null }],
    [{ event: 'tide://snapshot', payload: 1 }, { event: 'tide://snapshot', payload: 1 }],
    [{ event: 'tide://navigate', payload: 1, extra: true }, { event: 'tide://navigate', payload: 1, extra: true }],
    ['text', 'text'],
  ])('unwraps %j', (message, payload) => {
    expect(unwrapEvent('tide://navigate', message)).toEqual(payload);
  });
});

describe('application provider', () => {
  it('starts with get_snapshot, update_peek, take_pending_route and follows the pending route', async () => {
    const t = fakeTransport({
      replies: { get_snapshot: () => snap(1), take_pending_route: () => ({ page: 'records', param: null }) },
    });
    const out = await mount(buildBridge(t.transport));
    expect(t.calls).toEqual(['get_snapshot', 'update_peek', 'take_pending_route']);
    expect(out.current?.snap?.now).toBe(1);
    expect(out.current?.route).toEqual({ page: 'records', param: null });
  });

  it('never lets a command reply replace the snapshot', async () => {
    const t = fakeTransport({ replies: { get_snapshot: () => snap(1), confirm_care: () => snap(99) } });
    const out = await mount(buildBridge(t.transport));
    await rtlAct(async () => {
      expect(await out.current!.act('confirm_care', { types: ['water'] })).toBe(true);
    });
    expect(out.current?.snap?.now).toBe(1);
    await rtlAct(async () => t.emit('tide://snapshot', snap(5)));
    expect(out.current?.snap?.now).toBe(5);
  });

  it('polls every 2 s when events are unavailable', async () => {
    vi.useFakeTimers();
    const err = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    try {
      let n = 0;
      const t = fakeTransport({ failOn: 'tide://snapshot', replies: { get_snapshot: () => snap(++n) } });
      const out = await mount(buildBridge(t.transport));
      expect(out.current?.snap?.now).toBe(1);
      await rtlAct(async () => {
        await vi.advanceTimersByTimeAsync(1999);
      });
      expect(out.current?.snap?.now).toBe(1);
      await rtlAct(async () => {
        await vi.advanceTimersByTimeAsync(1);
      });
      expect(out.current?.snap?.now).toBe(2);
    } finally {
      err.mockRestore();
      vi.useRealTimers();
    }
  });

  it('does not poll while the page is hidden and asks at once when it is shown again', async () => {
    vi.useFakeTimers();
    const err = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const state = vi.spyOn(document, 'visibilityState', 'get');
    try {
      state.mockReturnValue('visible');
      let n = 0;
      const t = fakeTransport({ failOn: 'tide://snapshot', replies: { get_snapshot: () => snap(++n) } });
      const out = await mount(buildBridge(t.transport));
      expect(out.current?.snap?.now).toBe(1);
      state.mockReturnValue('hidden');
      await rtlAct(async () => {
        document.dispatchEvent(new Event('visibilitychange'));
      });
      await rtlAct(async () => {
        await vi.advanceTimersByTimeAsync(10_000);
      });
      expect(out.current?.snap?.now).toBe(1);
      state.mockReturnValue('visible');
      await rtlAct(async () => {
        document.dispatchEvent(new Event('visibilitychange'));
      });
      await rtlAct(async () => {
        await vi.advanceTimersByTimeAsync(1);
      });
      expect(out.current?.snap?.now).toBe(2);
    } finally {
      state.mockRestore();
      err.mockRestore();
      vi.useRealTimers();
    }
  });

  it('keeps the identity of the blocks a new snapshot did not change', async () => {
    const events = [{ id: 'evt_1', types: ['water'] }];
    const t = fakeTransport({ replies: { get_snapshot: () => snap(1, { events } as Partial<Snapshot>) } });
    const out = await mount(buildBridge(t.transport));
    const first = out.current!.snap!;
    await rtlAct(async () =>
      t.emit('tide://snapshot', snap(2, { events: [{ id: 'evt_1', types: ['water'] }] } as Partial<Snapshot>)),
    );
    const second = out.current!.snap!;
    expect(second.now).toBe(2);
    expect(second).not.toBe(first);
    expect((second as { events?: unknown }).events).toBe((first as { events?: unknown }).events);
    expect(second.settings).toBe(first.settings);
    await rtlAct(async () =>
      t.emit('tide://snapshot', snap(3, { events: [{ id: 'evt_1', types: ['eyes'] }] } as Partial<Snapshot>)),
    );
    expect((out.current!.snap as { events?: unknown[] }).events).toEqual([{ id: 'evt_1', types: ['eyes'] }]);
  });

  it('keeps the reply\'s blocks while patches keep the events\' ones', async () => {
    const events = [{ id: 'evt_1', types: ['water'] }];
    const t = fakeTransport({ replies: { get_snapshot: () => snap(1, { version: 1, events } as unknown as Partial<Snapshot>) } });
    const out = await mount(buildBridge(t.transport));
    const first = out.current!.snap!;
    await rtlAct(async () => t.emit('tide://snapshot', snap(2, { version: 2, events: [{ id: 'evt_1', types: ['water'] }] } as unknown as Partial<Snapshot>)));
    await rtlAct(async () => t.emit(SNAPSHOT_PATCH_EVENT, { base: 2, blocks: { version: 3, now: 3 } }));
    await rtlAct(async () => t.emit(SNAPSHOT_PATCH_EVENT, { base: 3, blocks: { version: 4, now: 4 } }));
    const last = out.current!.snap!;
    expect(last.now).toBe(4);
    expect((last as { events?: unknown }).events).toBe((first as { events?: unknown }).events);
  });

  it('lets a leave guard take over navigation and goes back through the history', async () => {
    const t = fakeTransport({ replies: { get_snapshot: () => snap(1) } });
    const out = await mount(buildBridge(t.transport));
    rtlAct(() => out.current!.go('settings', 'ai'));
    rtlAct(() => out.current!.go('away'));
    expect(out.current?.route).toEqual({ page: 'away', param: null });
    const guard = vi.fn(() => true);
    rtlAct(() => out.current!.setLeaveGuard(guard));
    rtlAct(() => out.current!.go('life'));
    rtlAct(() => out.current!.back());
    expect(guard.mock.calls).toEqual([[{ page: 'life', param: null }], [{ page: 'settings', param: 'ai' }]]);
    expect(out.current?.route).toEqual({ page: 'away', param: null });
    rtlAct(() => out.current!.setLeaveGuard(null));
    rtlAct(() => out.current!.back());
    expect(out.current?.route).toEqual({ page: 'settings', param: 'ai' });
    rtlAct(() => out.current!.back());
    rtlAct(() => out.current!.back());
    expect(out.current?.route).toEqual({ page: 'life', param: null });
  });

  it('keeps three toasts at most, each for 4 s', async () => {
    vi.useFakeTimers();
    try {
      const t = fakeTransport({ replies: { get_snapshot: () => snap(1) } });
      const out = await mount(buildBridge(t.transport), <Toasts />);
      const texts = () => [...document.querySelectorAll('.toast-text')].map((e) => e.textContent);
      rtlAct(() => out.current!.toast('一'));
      await rtlAct(async () => {
        await vi.advanceTimersByTimeAsync(1000);
      });
      rtlAct(() => {
        out.current!.toast('二', 'success');
        out.current!.toast('三', 'error');
        out.current!.toast('四');
      });
      expect(texts()).toEqual(['二', '三', '四']);
      expect(document.querySelector('.toast-stack')?.getAttribute('role')).toBe('status');
      expect(document.querySelector('.toast-error')?.textContent).toBe('三');
      // Added at 1 s, so they go at 5 s; the pushed-out first one's timer changes nothing.
      await rtlAct(async () => {
        await vi.advanceTimersByTimeAsync(3999);
      });
      expect(texts()).toEqual(['二', '三', '四']);
      await rtlAct(async () => {
        await vi.advanceTimersByTimeAsync(1);
      });
      expect(texts()).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('turns failures of act into error toasts with the native text or a fallback', async () => {
    const t = fakeTransport({
      replies: {
        get_snapshot: () => snap(1),
        snooze: () => Promise.reject('稍后提醒仅支持 10、30 或 60 分钟'),
        mute_today: () => Promise.reject({ weird: true }),
      },
    });
    const out = await mount(buildBridge(t.transport), <Toasts />);
    await rtlAct(async () => {
      expect(await out.current!.act('snooze', { minutes: 5 })).toBe(false);
      expect(await out.current!.act('mute_today')).toBe(false);
    });
    expect([...document.querySelectorAll('.toast-error')].map((e) => e.textContent)).toEqual(['稍后提醒仅支持 10、30 或 60 分钟', '操作失败，请重试']);
  });

  it('shows the boot error screen when the bridge cannot start', async () => {
    await mount(Promise.reject(new Error('原生接口不可用')), <MainShell />);
    expect(screen.getByText('暂时连不上伙伴')).toBeTruthy();
    expect(screen.getByText('初始化失败：原生接口不可用')).toBeTruthy();
    expect(screen.getByRole('button', { name: '重新加载' })).toBeTruthy();
  });

  it('rejects commands before the bridge exists and complains outside a provider', async () => {
    const out = await mount(new Promise<PageBridge>(() => undefined));
    await expect(out.current!.invoke('get_snapshot')).rejects.toThrow('bridge 未就绪');
    const err = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<Probe out={{ current: null }} />)).toThrow('useApp 必须在 AppProvider 内');
    err.mockRestore();
  });

  it('treats a forced update as available even when its version was dismissed', async () => {
    localStorage.setItem('tide:dismissedUpdateVersion', '1.2.0');
    const t = fakeTransport({
      replies: {
        get_snapshot: () => snap(1),
        update_peek: () => ({ status: 'available', latestVersion: '1.2.0', force: false }),
        update_check: () => ({ status: 'available', latestVersion: '1.2.0', force: true }),
      },
    });
    const out = await mount(buildBridge(t.transport));
    expect(out.current?.hasAvailableUpdate).toBe(false);
    await rtlAct(async () => {
      await out.current!.checkUpdate({ force: true });
    });
    expect(out.current?.hasAvailableUpdate).toBe(true);
    expect(localStorage.getItem('tide:dismissedUpdateVersion')).toBe('1.2.0');
  });

  it('keeps a failing save on screen until saving works again, then says so once', async () => {
    const failing = '保存失败，未写入：写入失败：磁盘空间已满';
    const t = fakeTransport({ replies: { get_snapshot: () => snap(1) } });
    await mount(
      buildBridge(t.transport),
      <>
        <SaveStatus />
        <Toasts />
      </>,
    );
    expect(screen.queryByRole('alert')).toBeNull();
    for (const now of [2, 3]) {
      await rtlAct(async () => t.emit('tide://snapshot', snap(now, { backup: { saveFailure: failing, storage: 'full' } })));
      expect(screen.getByRole('alert').textContent).toBe(failing);
    }
    for (const now of [4, 5]) {
      await rtlAct(async () => t.emit('tide://snapshot', snap(now, { backup: { saveFailure: null, storage: 'ok' } })));
      expect(screen.queryByRole('alert')).toBeNull();
      expect(screen.getAllByText(SAVE_RESTORED_TEXT)).toHaveLength(1);
    }
  });
});
