import { afterEach, describe, expect, it, vi } from 'vitest';
import { releaseMedia, SETTLED_FOR_MS, RELEASE_GAP_MS } from '../../src/media/release';

// An element in one of the states a player goes through; `emptied` records when (by the
// fake clock) its source was taken away and its player let go.
class Element {
  paused = false;
  seeking = false;
  readyState = 4;
  networkState = 1;
  error: unknown = null;
  src = 'blob:x';
  emptied: number | null = null;
  constructor(init: Partial<Element> = {}) {
    Object.assign(this, init);
  }
  pause() {
    this.paused = true;
  }
  removeAttribute(name: string) {
    if (name === 'src') this.src = '';
  }
  load() {
    if (this.emptied !== null) throw new Error('emptied twice');
    this.emptied = Date.now();
  }
}

afterEach(() => {
  vi.useRealTimers();
});

describe('releasing a media element', () => {
  it('pauses at once and empties only after the element has stood settled a while', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'], now: 0 });
    const el = new Element();
    const then = vi.fn();
    void releaseMedia(el as unknown as HTMLMediaElement, { then });
    expect([el.paused, el.src]).toEqual([true, 'blob:x']);
    await vi.advanceTimersByTimeAsync(SETTLED_FOR_MS - 60);
    expect(el.emptied).toBeNull();
    await vi.advanceTimersByTimeAsync(120);
    expect([el.src, el.emptied !== null, then.mock.calls.length]).toEqual(['', true, 1]);
  });

  it('waits out a load, a seek and a busy feed, however long they take', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'], now: 0 });
    const cases: [string, Partial<Element>, () => boolean][] = [
      ['loading', { readyState: 1, networkState: 2 }, () => false],
      ['seeking', { seeking: true }, () => false],
      ['fed', {}, () => true],
    ];
    for (const [name, state, busy] of cases) {
      const el = new Element(state);
      let feeding = true;
      void releaseMedia(el as unknown as HTMLMediaElement, { busy: () => feeding && busy() });
      await vi.advanceTimersByTimeAsync(60_000);
      expect([name, el.emptied]).toEqual([name, null]);
      // Settled now: emptied once it has stayed so.
      Object.assign(el, { readyState: 4, networkState: 1, seeking: false });
      feeding = false;
      await vi.advanceTimersByTimeAsync(SETTLED_FOR_MS + 1200);
      expect([name, el.emptied !== null]).toEqual([name, true]);
    }
  });

  it('lets players go one at a time, a gap between two, however many go at once', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'], now: 0 });
    const els = Array.from({ length: 4 }, () => new Element());
    for (const el of els) void releaseMedia(el as unknown as HTMLMediaElement);
    await vi.advanceTimersByTimeAsync(2000);
    const times = els.map((e) => e.emptied!);
    for (let i = 1; i < times.length; i++) expect(times[i] - times[i - 1]).toBeGreaterThanOrEqual(RELEASE_GAP_MS);
  });

  it('empties an element already without a source or failed without waiting for data', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'], now: 0 });
    for (const state of [{ networkState: 0, readyState: 0 }, { networkState: 3, readyState: 0 }, { error: {}, readyState: 0, networkState: 2 }]) {
      const el = new Element(state);
      void releaseMedia(el as unknown as HTMLMediaElement);
      await vi.advanceTimersByTimeAsync(SETTLED_FOR_MS + 200);
      expect(el.emptied).not.toBeNull();
    }
  });
});
