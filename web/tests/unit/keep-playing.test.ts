import { afterEach, describe, expect, it, vi } from 'vitest';
import { keepPlaying, STILL_LOOKS, WATCH_MS } from '../../src/media/keepPlaying';
import type { Watched } from '../../src/media/keepPlaying';

// An element whose clock the test moves by hand; `plays` counts the play() calls.
class Element {
  currentTime = 0;
  duration = 8;
  paused = false;
  ended = false;
  seeking = false;
  plays = 0;
  constructor(init: Partial<Element> = {}) {
    Object.assign(this, init);
  }
  play() {
    this.plays++;
    this.paused = false;
    return Promise.resolve();
  }
}

afterEach(() => {
  vi.useRealTimers();
});

const watched = (init: Partial<Element>, wanted = () => true) => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  const el = new Element(init);
  const fromTop = vi.fn(() => {
    el.currentTime = 0;
    el.ended = false;
    void el.play();
  });
  const stop = keepPlaying(el as unknown as Watched, { wanted, fromTop });
  return { el, fromTop, stop };
};

describe('keeping a media element playing', () => {
  it('starts again from the top an element whose clock stands at the end, told or not', () => {
    const cases: [string, Partial<Element>][] = [
      // The engine's end lost: neither paused nor ended, the clock at the end.
      ['at the end, nothing said', { currentTime: 8 }],
      ['a frame short of the end', { currentTime: 7.9 }],
      // The end reported, but the page's restart on 'ended' never came.
      ['ended and paused', { currentTime: 8, ended: true, paused: true }],
    ];
    for (const [name, init] of cases) {
      const { el, fromTop, stop } = watched(init);
      // One look sees where the clock stands; it must then stand still a while.
      vi.advanceTimersByTime(WATCH_MS * STILL_LOOKS);
      expect(fromTop, name).not.toHaveBeenCalled();
      vi.advanceTimersByTime(WATCH_MS);
      expect(fromTop, name).toHaveBeenCalledTimes(1);
      expect([el.currentTime, el.paused], name).toEqual([0, false]);
      stop();
    }
  });

  it('plays again an element paused unasked, and leaves one moving, seeking, loading or not wanted', () => {
    const refused = watched({ currentTime: 3, paused: true });
    vi.advanceTimersByTime(WATCH_MS * (STILL_LOOKS + 1));
    expect([refused.el.plays, refused.fromTop.mock.calls.length]).toEqual([1, 0]);
    refused.stop();

    const moving = watched({ currentTime: 0 });
    for (let i = 0; i < 20; i++) {
      moving.el.currentTime = (moving.el.currentTime + 1) % 8;
      vi.advanceTimersByTime(WATCH_MS);
    }
    moving.stop();
    // Still on the way in (its first frame not yet there), seeking, or the page hidden.
    const loading = watched({ currentTime: 0, duration: Number.NaN });
    const seeking = watched({ currentTime: 8, seeking: true });
    const hidden = watched({ currentTime: 8, paused: true }, () => false);
    vi.advanceTimersByTime(WATCH_MS * 10);
    for (const w of [moving, loading, seeking, hidden]) expect([w.el.plays, w.fromTop.mock.calls.length]).toEqual([0, 0]);
  });

  it('looks no more once stopped', () => {
    const { fromTop, stop } = watched({ currentTime: 8 });
    stop();
    vi.advanceTimersByTime(WATCH_MS * 10);
    expect(fromTop).not.toHaveBeenCalled();
  });
});
