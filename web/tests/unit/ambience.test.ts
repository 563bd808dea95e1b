import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { AmbiencePlayer, PageAudio, MASTER_LEVEL, type MediaLike } from '../../src/audio/ambience';

// A small stand-in for the Web Audio graph: enough to see what was made, connected,
// ramped and started.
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
class FakeSource extends FakeNode {
  el: FakeMedia | null = null;
}
// A media element that plays at once (or fails, for a file named broken) and reports its
// time when told.
class FakeMedia {
  static made: FakeMedia[] = [];
  src = '';
  loop = false;
  preload = '';
  paused = true;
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
  sources: FakeSource[] = [];
  constructor() { FakeContext.made.push(this); }
  createGain() { const g = new FakeGain(); this.gains.push(g); return g; }
  createMediaElementSource(el: FakeMedia) { const s = new FakeSource(); s.el = el; this.sources.push(s); return s; }
  resume() { this.state = 'running'; return Promise.resolve(); }
  suspend() { this.state = 'suspended'; return Promise.resolve(); }
  createOscillator() { return Object.assign(new FakeNode(), { type: '', frequency: new FakeParam(), start() {}, stop() {} }); }
}

const flush = () => new Promise((r) => setTimeout(r, 0));

// A page of its own for each test: the players of one page share its context.
let audio: PageAudio;
const page = () =>
  new PageAudio(
    () => new FakeMedia() as unknown as MediaLike,
    (el, url) => {
      el.src = url;
    },
  );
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
  it('layers the cafe with the room at 0.22, streamed, and fades in to volume × 0.32', async () => {
    const p = new AmbiencePlayer(urls, audio);
    p.start('cafe', { volume: 0.5 });
    await flush();
    const ctx = FakeContext.made[0];
    expect(FakeMedia.made.map((m) => [m.src, m.loop, m.paused])).toEqual([['/a/cafe.mp3', true, false], ['/a/room.mp3', true, false]]);
    expect(ctx.sources.map((s) => s.el)).toEqual(FakeMedia.made);
    // The master, then per layer its level and its element's own gain.
    const [master, cafe, , room] = ctx.gains;
    expect([cafe.gain.value, room.gain.value]).toEqual([1, 0.22]);
    expect(master.gain.events.at(-1)).toEqual(['linear', 0.5 * MASTER_LEVEL, 1.2]);
    expect(p.isPlaying).toBe(true);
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
    // Paused and out of the graph at once; emptied once they have stood settled a while.
    for (const m of [cafe, room]) expect([m.holding, m.loads, m.paused]).toEqual([true, 0, true]);
    expect(FakeContext.made[0].sources.slice(0, 2).every((s) => s.disconnected)).toBe(true);
    await vi.advanceTimersByTimeAsync(600);
    for (const m of [cafe, room]) expect([m.holding, m.loads, m.paused, m.attrs.has('data-sound')]).toEqual([false, 1, true, false]);
    p.stop(200);
    await vi.advanceTimersByTimeAsync(280);
    expect([audio.held(), audio.kept()]).toEqual([[], []]);
    await vi.advanceTimersByTimeAsync(600);
    expect(FakeMedia.made.every((m) => !m.holding)).toBe(true);
    // The emptied elements play the next scene: none is made for it, none routed again.
    p.start('cafe');
    await vi.advanceTimersByTimeAsync(0);
    expect(FakeMedia.made).toHaveLength(3);
    expect(FakeContext.made[0].sources).toHaveLength(3);
    expect(audio.held()).toEqual(['/a/cafe.mp3', '/a/room.mp3']);
    expect(FakeContext.made).toHaveLength(1);
  });

  it('hands each pass over to a fresh element with a crossfade before the end, and lets the old one go', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const p = new AmbiencePlayer(urls, audio);
    p.start('sea');
    await vi.advanceTimersByTimeAsync(0);
    const ctx = FakeContext.made[0];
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
    const [, , oldGain, newGain] = ctx.gains;
    expect(oldGain.gain.events.at(-1)).toEqual(['linear', 0, 1.2]);
    expect(newGain.gain.events.at(-1)).toEqual(['linear', 1, 1.2]);
    await vi.advanceTimersByTimeAsync(1300);
    expect([first.holding, first.paused, second.holding]).toEqual([true, true, true]);
    await vi.advanceTimersByTimeAsync(400);
    expect([first.holding, second.holding]).toEqual([false, true]);
    expect(audio.held()).toEqual(['/a/sea.mp3']);
  });

  it('shares one context between the players of a page, visit after visit, and keeps no element', async () => {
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
      if (visit === 1) room.playWakeChime();
      // The home's fade ends while the room sounds: the shared context keeps running.
      await vi.advanceTimersByTimeAsync(500);
      expect(FakeContext.made[0].state).toBe('running');
      expect(audio.held()).toEqual(['/a/cafe.mp3', '/a/room.mp3']);
      room.stop(180);
      await vi.advanceTimersByTimeAsync(4000);
      expect(FakeContext.made[0].state).toBe('suspended');
      expect(audio.held()).toEqual([]);
    }
    expect(FakeContext.made).toHaveLength(1);
  });

  it('streams nothing while switched off; switched on it plays, switched off again it lets go', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const p = new AmbiencePlayer(urls, audio);
    p.start('fire', { muted: true });
    await vi.advanceTimersByTimeAsync(0);
    expect([FakeMedia.made.length, audio.held(), p.isPlaying]).toEqual([0, [], true]);
    p.setMuted(false);
    await vi.advanceTimersByTimeAsync(0);
    const ctx = FakeContext.made[0];
    expect(audio.held()).toEqual(['/a/fire.mp3']);
    expect(FakeMedia.made[0].paused).toBe(false);
    expect(ctx.gains[0].gain.events.at(-1)).toEqual(['linear', 0.55 * MASTER_LEVEL, 1.2]);
    p.setMuted(true);
    await vi.advanceTimersByTimeAsync(700);
    expect([FakeMedia.made[0].holding, audio.held(), p.isPlaying]).toEqual([false, [], true]);
    // A scene chosen while off streams nothing either.
    p.start('snow', { muted: true });
    await vi.advanceTimersByTimeAsync(1000);
    expect([FakeMedia.made.length, audio.held()]).toEqual([1, []]);
  });

  it('only changes volume and mute when the same kind starts again', async () => {
    const p = new AmbiencePlayer(urls, audio);
    p.start('sea');
    await flush();
    const ctx = FakeContext.made[0];
    p.start('sea', { volume: 1.7, muted: true });
    expect(FakeMedia.made).toHaveLength(1);
    expect(p.currentVolume).toBe(1);
    expect(p.isMuted).toBe(true);
    expect(ctx.gains[0].gain.value).toBe(0);
  });

  it('fades the other player out when a new one starts', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const home = new AmbiencePlayer(urls, audio);
    const rest = new AmbiencePlayer(urls, audio);
    home.start('forest');
    await vi.advanceTimersByTimeAsync(0);
    const homeMaster = FakeContext.made[0].gains[0];
    const [forest] = FakeMedia.made;
    rest.start('cafe');
    expect(home.isPlaying).toBe(false);
    expect(homeMaster.gain.events.at(-1)).toEqual(['linear', 0, 0.4]);
    await vi.advanceTimersByTimeAsync(479);
    expect([homeMaster.disconnected, forest.paused]).toEqual([false, false]);
    await vi.advanceTimersByTimeAsync(1);
    expect([homeMaster.disconnected, forest.paused, forest.holding]).toEqual([true, true, true]);
    await vi.advanceTimersByTimeAsync(400);
    expect(forest.holding).toBe(false);
  });

  it('suspends its context once stopped and faded (after a ringing chime); a new start wakes it', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    for (const chime of [false, true]) {
      FakeContext.made = [];
      audio = page();
      const player = new AmbiencePlayer(urls, audio);
      player.start('rain', { volume: 0.6 });
      await vi.advanceTimersByTimeAsync(0);
      const ctx = FakeContext.made[0];
      if (chime) player.playWakeChime();
      player.stop(160);
      await vi.advanceTimersByTimeAsync(240);
      // Without a chime the context rests right after the fade; a chime rings out first.
      expect(ctx.state).toBe(chime ? 'running' : 'suspended');
      await vi.advanceTimersByTimeAsync(3200);
      expect(ctx.state).toBe('suspended');
      player.start('rain');
      expect(ctx.state).toBe('running');
      expect(player.isPlaying).toBe(true);
    }
  });

  it('lets the context rest while the sound is switched off, and wakes it when switched on', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    const p = new AmbiencePlayer(urls, audio);
    p.start('sea');
    await vi.advanceTimersByTimeAsync(0);
    const ctx = FakeContext.made[0];
    expect(ctx.state).toBe('running');
    p.setMuted(true);
    await vi.advanceTimersByTimeAsync(400);
    expect([ctx.state, p.isPlaying]).toEqual(['suspended', true]);
    // Another scene chosen while off leaves it resting; the sound switched on wakes it.
    p.start('snow', { muted: true });
    await vi.advanceTimersByTimeAsync(400);
    expect(ctx.state).toBe('suspended');
    p.setMuted(false);
    expect(ctx.state).toBe('running');
    await vi.advanceTimersByTimeAsync(0);
    expect(audio.held()).toEqual(['/a/snow.mp3']);
    // Switched off and on again within the fade: it keeps running.
    p.setMuted(true);
    p.setMuted(false);
    await vi.advanceTimersByTimeAsync(400);
    expect(ctx.state).toBe('running');
  });

  it('resumes a context the engine held suspended when the same kind starts again', async () => {
    const player = new AmbiencePlayer(urls, audio);
    player.start('sea');
    await flush();
    const ctx = FakeContext.made[0];
    ctx.state = 'suspended';
    player.start('sea', { volume: 0.62 });
    expect(ctx.state).toBe('running');
    expect(FakeContext.made.length).toBe(1);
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

  it('reports unavailable without Web Audio', () => {
    vi.stubGlobal('AudioContext', undefined);
    const gone = vi.fn();
    const p = new AmbiencePlayer(urls, audio);
    p.start('snow', { onUnavailable: gone });
    expect(gone).toHaveBeenCalledTimes(1);
    expect(p.isPlaying).toBe(false);
  });

  it('clamps the volume and ramps only when not muted', async () => {
    const p = new AmbiencePlayer(urls, audio);
    p.start('fire');
    await flush();
    await flush();
    const master = FakeContext.made[0].gains[0];
    p.setVolume(1.7);
    expect(p.currentVolume).toBe(1);
    expect(master.gain.events.at(-1)).toEqual(['linear', MASTER_LEVEL, 0.45]);
    p.setVolume(-1, 0);
    expect(master.gain.events.at(-1)).toEqual(['linear', 0, 0.05]);
    p.setMuted(true);
    p.setVolume(0.8);
    expect(master.gain.events.at(-1)).toEqual(['linear', 0, 0.25]);
  });
});
