import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { AmbiencePlayer, PageAudio, MASTER_LEVEL, CHIME_MS, type MediaLike } from '../../src/audio/ambience';

// A small stand-in for the Web Audio graph (the wake chime's): enough to see what was made,
// connected, ramped and started.
class FakeParam {
  value = 1;
  events: [string, number, number][] = [];
  setValueAtTime(v: number, t: number) { this.value = v; this.events.push(['set', v, t]); }
  linearRampToValueAtTime(v: number, t: number) { this.value = v; this.events.push(['linear', v, t]); }
  exponentialRampToValueAtTime(v: number, t: number) { this.events.push(['exp', v, t]); }
  cancelScheduledValues() {}
}
class FakeNode {
  connected: unknown[] = [];
  disconnected = false;
  connect(n: unknown) { this.connected.push(n); return n; }
  disconnect() { this.disconnected = true; }
}
class FakeGain extends FakeNode { gain = new FakeParam(); }
// A media element that plays at once (or fails, for a file named broken) and reports its
// time when told.
class FakeMedia {
  static made: FakeMedia[] = [];
  src = '';
  loop = false;
  preload = '';
  paused = true;
  volume = 1;
  /** Refuses to play until a later call, as an engine does without a user gesture. */
  refuse = 0;
  currentTime = 0;
  duration = 60;
  loads = 0;
  private on = new Map<string, Set<() => void>>();
  constructor() { FakeMedia.made.push(this); }
  addEventListener(type: string, fn: () => void, opts?: { once?: boolean }) {
    const set = this.on.get(type) ?? new Set();
    const call = opts?.once ? () => { set.delete(call); fn(); } : fn;
    set.add(call);
    this.on.set(type, set);
  }
  removeEventListener() {}
  emit(type: string) { for (const fn of [...(this.on.get(type) ?? [])]) fn(); }
  play() {
    if (this.refuse > 0) {
      this.refuse--;
      return Promise.reject(Object.assign(new Error('gesture'), { name: 'NotAllowedError' }));
    }
    const src = this.src;
    queueMicrotask(() => {
      if (this.src !== src) return;
      if (src.includes('broken')) this.emit('error');
      else { this.paused = false; this.emit('playing'); }
    });
    return Promise.resolve();
  }
  pause() { this.paused = true; }
  load() { this.loads++; }
  attrs = new Map<string, string>();
  setAttribute(name: string, value: string) { this.attrs.set(name, value); }
  removeAttribute(name: string) { if (name === 'src') this.src = ''; this.attrs.delete(name); }
  /** Holds a source: streams (or could). */
  get holding() { return this.src !== ''; }
}
class FakeContext {
  static made: FakeContext[] = [];
  currentTime = 0;
  state = 'running';
  destination = new FakeNode();
  gains: FakeGain[] = [];
  constructor() { FakeContext.made.push(this); }
  createGain() { const g = new FakeGain(); this.gains.push(g); return g; }
  createMediaElementSource(): never { throw new Error('the ambience plays its elements straight'); }
  resume() { this.state = 'running'; return Promise.resolve(); }
  suspend() { this.state = 'suspended'; return Promise.resolve(); }
  createOscillator() { return Object.assign(new FakeNode(), { type: '', frequency: new FakeParam(), start() {}, stop() {} }); }
}

const flush = () => new Promise((r) => setTimeout(r, 0));

// A page of its own for each test: the players of one page share its elements and its
// context; fades run on the (faked, where a test looks at them) Date clock.
let audio: PageAudio;
const page = () =>
  new PageAudio(
    () => new FakeMedia() as unknown as MediaLike,
    (el, url) => {
      el.src = url;
    },
    () => Date.now(),
  );
const volumes = () => FakeMedia.made.map((m) => Math.round(m.volume * 1000) / 1000);
const r3 = (v: number) => Math.round(v * 1000) / 1000;
beforeEach(() => {
  FakeContext.made = [];
  FakeMedia.made = [];
  audio = page();
  vi.stubGlobal('AudioContext', FakeContext);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const urls = (file: string) => `/a/${file}`;

describe('ambience player', () => {
  it('layers the cafe with the room at 0.22, streamed, and fades its elements in to volume × 0.32', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    const p = new AmbiencePlayer(urls, audio);
    p.start('cafe', { volume: 0.5 });
    await vi.advanceTimersByTimeAsync(0);
    expect(FakeMedia.made.map((m) => [m.src, m.loop, m.paused])).toEqual([['/a/cafe.mp3', true, false], ['/a/room.mp3', true, false]]);
    expect(volumes()).toEqual([0, 0]);
    await vi.advanceTimersByTimeAsync(600);
    expect(volumes()).toEqual([r3(0.25 * MASTER_LEVEL), r3(0.25 * MASTER_LEVEL * 0.22)]);
    await vi.advanceTimersByTimeAsync(700);
    expect(volumes()).toEqual([r3(0.5 * MASTER_LEVEL), r3(0.5 * MASTER_LEVEL * 0.22)]);
    expect(p.isPlaying).toBe(true);
  });

  it('plays its elements without an audio context, and moves their volumes only while a fade runs', async () => {
    // A running context renders silence into a stream of its own all the while it runs.
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    const p = new AmbiencePlayer(urls, audio);
    p.start('sea', { volume: 0.5 });
    await vi.advanceTimersByTimeAsync(0);
    p.setVolume(0.8);
    await vi.advanceTimersByTimeAsync(2000);
    expect([FakeContext.made.length, vi.getTimerCount(), volumes()]).toEqual([0, 0, [r3(0.8 * MASTER_LEVEL)]]);
    p.setMuted(true);
    p.setMuted(false);
    p.start('fire');
    await vi.advanceTimersByTimeAsync(3000);
    expect([FakeContext.made.length, vi.getTimerCount(), audio.held()]).toEqual([0, 0, ['/a/fire.mp3']]);
  });

  it('lets the scene it played go when another is chosen or it stops: each element emptied once settled, and used again', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const p = new AmbiencePlayer(urls, audio);
    p.start('cafe');
    await vi.advanceTimersByTimeAsync(0);
    const [cafe, room] = FakeMedia.made;
    p.start('sea');
    await vi.advanceTimersByTimeAsync(100);
    expect([audio.held(), audio.kept()]).toEqual([['/a/sea.mp3'], ['/a/sea.mp3']]);
    // Paused at once; emptied once they have stood settled a while.
    for (const m of [cafe, room]) expect([m.holding, m.loads, m.paused]).toEqual([true, 0, true]);
    await vi.advanceTimersByTimeAsync(600);
    for (const m of [cafe, room]) expect([m.holding, m.loads, m.paused, m.attrs.has('data-sound')]).toEqual([false, 1, true, false]);
    p.stop(200);
    await vi.advanceTimersByTimeAsync(280);
    expect([audio.held(), audio.kept()]).toEqual([[], []]);
    await vi.advanceTimersByTimeAsync(600);
    expect(FakeMedia.made.every((m) => !m.holding)).toBe(true);
    // The emptied elements play the next scene: none is made for it.
    p.start('cafe');
    await vi.advanceTimersByTimeAsync(0);
    expect(FakeMedia.made).toHaveLength(3);
    expect(audio.held()).toEqual(['/a/cafe.mp3', '/a/room.mp3']);
  });

  it('hands each pass over to a fresh element with a crossfade before the end, and lets the old one go', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    const p = new AmbiencePlayer(urls, audio);
    p.start('sea', { volume: 1 });
    await vi.advanceTimersByTimeAsync(1300);
    const [first] = FakeMedia.made;
    first.currentTime = 50;
    first.emit('timeupdate');
    expect(FakeMedia.made).toHaveLength(1);
    first.currentTime = 58.2;
    first.emit('timeupdate');
    first.emit('timeupdate');
    await vi.advanceTimersByTimeAsync(0);
    const [, second] = FakeMedia.made;
    expect(FakeMedia.made).toHaveLength(2);
    expect([second.src, second.paused]).toEqual(['/a/sea.mp3', false]);
    // Faded across, ending before the silence at the first one's end.
    expect(volumes()).toEqual([MASTER_LEVEL, 0]);
    await vi.advanceTimersByTimeAsync(600);
    expect(volumes()).toEqual([MASTER_LEVEL / 2, MASTER_LEVEL / 2]);
    await vi.advanceTimersByTimeAsync(700);
    expect([first.holding, first.paused, second.holding]).toEqual([true, true, true]);
    expect(second.volume).toBe(MASTER_LEVEL);
    await vi.advanceTimersByTimeAsync(400);
    expect([first.holding, second.holding]).toEqual([false, true]);
    expect(audio.held()).toEqual(['/a/sea.mp3']);
  });

  it('plays a pass from the top again whose clock stands at its end, the engine\'s own loop lost', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval', 'clearInterval', 'Date'] });
    const p = new AmbiencePlayer(urls, audio);
    p.start('sea', { volume: 1 });
    await vi.advanceTimersByTimeAsync(1300);
    const [first] = FakeMedia.made;
    const plays = vi.spyOn(first, 'play');
    // Its time told no more before the end (so no handover), and no loop at the end.
    first.currentTime = 60;
    await vi.advanceTimersByTimeAsync(5000);
    expect([first.currentTime, plays.mock.calls.length, FakeMedia.made.length]).toEqual([0, 1, 1]);
    await vi.advanceTimersByTimeAsync(0);
    expect([first.paused, first.holding, audio.held()]).toEqual([false, true, ['/a/sea.mp3']]);
    // Let go, it is looked at no more.
    p.stop(0);
    await vi.advanceTimersByTimeAsync(1000);
    first.currentTime = 60;
    await vi.advanceTimersByTimeAsync(5000);
    expect(plays.mock.calls.length).toBe(1);
  });

  it('shares one context for the chime, visit after visit, which rests once each chime has rung out', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    // The rest room makes a player per visit, the home one per scene; a chime on the way.
    for (let visit = 0; visit < 4; visit++) {
      const home = new AmbiencePlayer(urls, audio);
      home.start('forest');
      await vi.advanceTimersByTimeAsync(0);
      home.stop(360);
      const room = new AmbiencePlayer(urls, audio);
      room.start('cafe');
      await vi.advanceTimersByTimeAsync(0);
      if (visit % 2 === 1) room.playWakeChime();
      await vi.advanceTimersByTimeAsync(500);
      expect(FakeContext.made.map((c) => c.state)).toEqual(visit === 0 ? [] : [visit % 2 ? 'running' : 'suspended']);
      expect(audio.held()).toEqual(['/a/cafe.mp3', '/a/room.mp3']);
      room.stop(180);
      await vi.advanceTimersByTimeAsync(CHIME_MS);
      // Rung out, the chime's context rests though the next visit's sound plays.
      expect(FakeContext.made.map((c) => c.state)).toEqual(visit === 0 ? [] : ['suspended']);
      expect(audio.held()).toEqual([]);
    }
    expect(FakeContext.made).toHaveLength(1);
    // A chime that begins while the engine is still suspending the context wakes it again.
    const ctx = FakeContext.made[0];
    ctx.state = 'running';
    let suspended = () => undefined as void;
    ctx.suspend = () => new Promise<void>((done) => (suspended = () => { ctx.state = 'suspended'; done(); }));
    const p = new AmbiencePlayer(urls, audio);
    p.playWakeChime();
    await vi.advanceTimersByTimeAsync(CHIME_MS);
    p.playWakeChime();
    suspended();
    await vi.advanceTimersByTimeAsync(0);
    expect(ctx.state).toBe('running');
  });

  it('streams nothing while switched off; switched on it plays, switched off again it lets go', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    const p = new AmbiencePlayer(urls, audio);
    p.start('fire', { muted: true });
    await vi.advanceTimersByTimeAsync(0);
    expect([FakeMedia.made.length, audio.held(), p.isPlaying]).toEqual([0, [], true]);
    p.setMuted(false);
    await vi.advanceTimersByTimeAsync(1300);
    expect(audio.held()).toEqual(['/a/fire.mp3']);
    expect([FakeMedia.made[0].paused, FakeMedia.made[0].volume]).toEqual([false, 0.55 * MASTER_LEVEL]);
    p.setMuted(true);
    await vi.advanceTimersByTimeAsync(700);
    expect([FakeMedia.made[0].holding, FakeMedia.made[0].volume, audio.held(), p.isPlaying]).toEqual([false, 0, [], true]);
    // A scene chosen while off streams nothing either.
    p.start('snow', { muted: true });
    await vi.advanceTimersByTimeAsync(1000);
    expect([FakeMedia.made.length, audio.held()]).toEqual([1, []]);
  });

  it('only changes volume and mute when the same kind starts again', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    const p = new AmbiencePlayer(urls, audio);
    p.start('sea');
    await vi.advanceTimersByTimeAsync(0);
    p.start('sea', { volume: 1.7, muted: true });
    expect(FakeMedia.made).toHaveLength(1);
    expect(p.currentVolume).toBe(1);
    expect(p.isMuted).toBe(true);
    await vi.advanceTimersByTimeAsync(250);
    expect(FakeMedia.made[0].volume).toBe(0);
  });

  it('plays again a layer the engine would not start without a gesture when the same kind starts again', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    const el = new FakeMedia();
    el.refuse = 1;
    FakeMedia.made = [];
    const p = new AmbiencePlayer(urls, new PageAudio(() => el as unknown as MediaLike, (m, url) => void (m.src = url), () => Date.now()));
    const gone = vi.fn();
    p.start('sea', { onUnavailable: gone });
    await vi.advanceTimersByTimeAsync(0);
    expect([el.paused, gone.mock.calls.length]).toEqual([true, 0]);
    p.start('sea', { volume: 0.62 });
    await vi.advanceTimersByTimeAsync(1300);
    expect([el.paused, el.volume]).toEqual([false, 0.62 * MASTER_LEVEL]);
  });

  it('fades the other player out when a new one starts', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    const home = new AmbiencePlayer(urls, audio);
    const rest = new AmbiencePlayer(urls, audio);
    home.start('forest', { volume: 1 });
    await vi.advanceTimersByTimeAsync(1300);
    const [forest] = FakeMedia.made;
    rest.start('cafe');
    expect(home.isPlaying).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    expect(r3(forest.volume)).toBe(r3(MASTER_LEVEL / 2));
    await vi.advanceTimersByTimeAsync(279);
    expect([forest.volume, forest.paused]).toEqual([0, false]);
    await vi.advanceTimersByTimeAsync(1);
    expect([forest.paused, forest.holding]).toEqual([true, true]);
    await vi.advanceTimersByTimeAsync(400);
    expect(forest.holding).toBe(false);
  });

  it('plays the layer that loads and reports unavailable once when none does', async () => {
    const partial = new AmbiencePlayer((f) => (f === 'room.mp3' ? '/a/broken.mp3' : urls(f)), audio);
    const gone = vi.fn();
    partial.start('cafe', { onUnavailable: gone });
    await flush();
    await flush();
    expect(partial.isPlaying).toBe(true);
    expect(gone).not.toHaveBeenCalled();
    // The layer that failed holds nothing.
    expect(audio.held()).toEqual(['/a/cafe.mp3']);

    const none = new AmbiencePlayer(() => '/a/broken.mp3', audio);
    none.start('cafe', { onUnavailable: gone });
    await flush();
    await flush();
    expect(gone).toHaveBeenCalledTimes(1);
    expect(none.isPlaying).toBe(false);
  });

  it('gives no element a source and reports unavailable where the engine cannot play the files', async () => {
    // Without its media plugins the desktop's engine stalls the page on the first source.
    vi.stubGlobal('MediaSource', class {
      static isTypeSupported() { return false; }
      readyState = 'closed';
      addEventListener() {}
    });
    const made = URL.createObjectURL;
    URL.createObjectURL = () => 'blob:source';
    onTestFinished(() => {
      URL.createObjectURL = made;
    });
    const engineOwn = new PageAudio(() => new FakeMedia() as unknown as MediaLike);
    const gone = vi.fn();
    const p = new AmbiencePlayer(urls, engineOwn);
    p.start('cafe', { onUnavailable: gone });
    await flush();
    expect(gone).toHaveBeenCalledTimes(1);
    // The one element made stays unsourced, kept for a later voice.
    expect([p.isPlaying, FakeMedia.made.map((m) => m.src), engineOwn.held(), engineOwn.kept()]).toEqual([false, [''], [], []]);
  });

  it('plays without Web Audio, which only the chime needs', async () => {
    vi.stubGlobal('AudioContext', undefined);
    const gone = vi.fn();
    const p = new AmbiencePlayer(urls, audio);
    p.start('snow', { onUnavailable: gone });
    await flush();
    p.playWakeChime();
    expect([gone.mock.calls.length, p.isPlaying, audio.held()]).toEqual([0, true, ['/a/snow.mp3']]);
  });

  it('clamps the volume and ramps only when not muted', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    const p = new AmbiencePlayer(urls, audio);
    p.start('fire');
    await vi.advanceTimersByTimeAsync(1300);
    const [fire] = FakeMedia.made;
    p.setVolume(1.7);
    expect(p.currentVolume).toBe(1);
    await vi.advanceTimersByTimeAsync(500);
    expect(fire.volume).toBe(MASTER_LEVEL);
    p.setVolume(-1, 0);
    await vi.advanceTimersByTimeAsync(100);
    expect(fire.volume).toBe(0);
    p.setMuted(true);
    p.setVolume(0.8);
    await vi.advanceTimersByTimeAsync(450);
    expect(fire.volume).toBe(0);
  });
});
