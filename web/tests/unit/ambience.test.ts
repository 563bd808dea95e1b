import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AmbiencePlayer, PageAudio, loopBounds, MASTER_LEVEL } from '../../src/audio/ambience';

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
  buffer: FakeBuffer | null = null;
  loop = false;
  loopStart = 0;
  loopEnd = 0;
  started = false;
  offset = 0;
  stopped = false;
  start(_when = 0, offset = 0) { this.started = true; this.offset = offset; }
  stop() { this.stopped = true; }
}
class FakeBuffer {
  data: Float32Array<ArrayBuffer>[];
  constructor(public numberOfChannels: number, public length: number, public sampleRate: number) {
    this.data = Array.from({ length: numberOfChannels }, () => new Float32Array(length));
  }
  getChannelData(c: number) { return this.data[c]; }
}
class FakeContext {
  static made: FakeContext[] = [];
  currentTime = 0;
  state = 'running';
  destination = new FakeNode();
  gains: FakeGain[] = [];
  sources: FakeSource[] = [];
  decodes = 0;
  constructor() { FakeContext.made.push(this); }
  createGain() { const g = new FakeGain(); this.gains.push(g); return g; }
  createBufferSource() { const s = new FakeSource(); this.sources.push(s); return s; }
  createBuffer(c: number, l: number, r: number) { return new FakeBuffer(c, l, r); }
  async decodeAudioData(data: ArrayBuffer) {
    this.decodes++;
    const b = new FakeBuffer(2, 44100, 44100);
    b.data.forEach((ch) => ch.fill(0.5));
    void data;
    return b;
  }
  resume() { this.state = 'running'; return Promise.resolve(); }
  suspend() { this.state = 'suspended'; return Promise.resolve(); }
  createOscillator() { return Object.assign(new FakeNode(), { type: '', frequency: new FakeParam(), start() {}, stop() {} }); }
}

const flush = () => new Promise((r) => setTimeout(r, 0));

let fetches: string[];
// A page of its own for each test: the players of one page share its context and sounds.
let audio: PageAudio;
beforeEach(() => {
  FakeContext.made = [];
  audio = new PageAudio();
  fetches = [];
  vi.stubGlobal('AudioContext', FakeContext);
  vi.stubGlobal('fetch', vi.fn(async (url: string) => {
    fetches.push(url);
    if (url.includes('broken')) return new Response('', { status: 404 });
    return new Response(new ArrayBuffer(8));
  }));
});
afterEach(() => {
  vi.unstubAllGlobals();
});

const urls = (file: string) => `/a/${file}`;

describe('the loop between the silences', () => {
  const buffer = (seconds: number, rate: number, silentHead: number, silentTail = 0) => {
    const b = new FakeBuffer(2, Math.round(seconds * rate), rate);
    b.data.forEach((ch) => ch.fill(0.3));
    b.data.forEach((ch) => ch.fill(0, 0, Math.round(silentHead * rate)));
    if (silentTail > 0) b.data.forEach((ch) => ch.fill(0, ch.length - Math.round(silentTail * rate)));
    return b;
  };

  it('leaves out at most the search window of a long silent head', () => {
    expect(loopBounds(buffer(1, 1000, 0.1))).toEqual({ start: 60, end: 1000 });
  });

  it('leaves out silent frames at both ends', () => {
    expect(loopBounds(buffer(1, 1000, 0.02, 0.03))).toEqual({ start: 20, end: 970 });
  });

  it('treats 1/512 as silent and anything louder as sound', () => {
    const b = buffer(1, 1000, 0);
    b.data[0][0] = 1 / 512;
    b.data[1][0] = -1 / 512;
    b.data[0][1] = 0.002;
    expect(loopBounds(b)).toEqual({ start: 1, end: 1000 });
  });

  it.each([
    ['nothing to leave out', buffer(1, 1000, 0)],
    ['a loop that would fall under half a second', buffer(0.52, 1000, 0.05)],
    ['a single frame', new FakeBuffer(1, 1, 1000)],
  ])('plays the whole buffer for %s', (_, b) => {
    expect(loopBounds(b)).toEqual({ start: 0, end: b.length });
  });
});

describe('ambience player', () => {
  it('layers the cafe with the room at 0.22 and fades in to volume × 0.32', async () => {
    const p = new AmbiencePlayer(urls, audio);
    p.start('cafe', { volume: 0.5 });
    await flush();
    await flush();
    const ctx = FakeContext.made[0];
    expect(fetches).toEqual(['/a/cafe.mp3', '/a/room.mp3']);
    expect(ctx.sources.every((s) => s.started && s.loop)).toBe(true);
    const [master, g1, g2] = ctx.gains;
    expect([g1.gain.value, g2.gain.value]).toEqual([1, 0.22]);
    expect(master.gain.events.at(-1)).toEqual(['linear', 0.5 * MASTER_LEVEL, 1.2]);
    expect(p.isPlaying).toBe(true);
  });

  it('decodes a file once and shares it between starts', async () => {
    const p = new AmbiencePlayer(urls, audio);
    p.start('rain');
    p.start('forest');
    p.start('rain');
    await flush();
    await flush();
    p.stop(0);
    p.start('rain');
    await flush();
    await flush();
    expect(fetches.filter((u) => u.endsWith('rain.mp3'))).toHaveLength(1);
    expect(FakeContext.made).toHaveLength(1);
  });

  it('plays the decoded buffer itself between its silences', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response(new ArrayBuffer(8))));
    const ctx0 = FakeContext.prototype.decodeAudioData;
    FakeContext.prototype.decodeAudioData = async function (this: FakeContext) {
      this.decodes++;
      const b = new FakeBuffer(2, 44100, 44100);
      b.data.forEach((ch) => ch.fill(0.5, 441, 44100 - 882));
      return b;
    };
    try {
      const p = new AmbiencePlayer(urls, audio);
      p.start('sea');
      await flush();
      await flush();
      const [src] = FakeContext.made[0].sources;
      expect([src.loop, src.loopStart, src.loopEnd, src.offset]).toEqual([true, 0.01, 0.98, 0.01]);
      expect(src.buffer?.length).toBe(44100);
    } finally {
      FakeContext.prototype.decodeAudioData = ctx0;
    }
  });

  it('shares one context and one decode per file between the players of a page, visit after visit', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    try {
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
        room.stop(180);
        await vi.advanceTimersByTimeAsync(4000);
        expect(FakeContext.made[0].state).toBe('suspended');
      }
      expect(FakeContext.made).toHaveLength(1);
      expect(FakeContext.made[0].decodes).toBe(3);
      expect([...fetches].sort()).toEqual(['/a/cafe.mp3', '/a/forest.mp3', '/a/room.mp3']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('decodes nothing while switched off; switched on it plays, switched off again it stops', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    try {
      const p = new AmbiencePlayer(urls, audio);
      p.start('fire', { muted: true });
      await vi.advanceTimersByTimeAsync(0);
      expect([fetches, audio.held(), p.isPlaying]).toEqual([[], [], true]);
      p.setMuted(false);
      await vi.advanceTimersByTimeAsync(0);
      const ctx = FakeContext.made[0];
      expect([fetches, ctx.decodes]).toEqual([['/a/fire.mp3'], 1]);
      expect(ctx.sources[0].started).toBe(true);
      expect(ctx.gains[0].gain.events.at(-1)).toEqual(['linear', 0.55 * MASTER_LEVEL, 1.2]);
      p.setMuted(true);
      await vi.advanceTimersByTimeAsync(330);
      expect([ctx.sources[0].stopped, p.isPlaying]).toEqual([true, true]);
      // A scene chosen while off decodes nothing either.
      p.start('snow', { muted: true });
      await vi.advanceTimersByTimeAsync(1000);
      expect([fetches, audio.held()]).toEqual([['/a/fire.mp3'], ['/a/fire.mp3']]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('only changes volume and mute when the same kind starts again', async () => {
    const p = new AmbiencePlayer(urls, audio);
    p.start('sea');
    await flush();
    await flush();
    const ctx = FakeContext.made[0];
    const sources = ctx.sources.length;
    p.start('sea', { volume: 1.7, muted: true });
    expect(ctx.sources.length).toBe(sources);
    expect(p.currentVolume).toBe(1);
    expect(p.isMuted).toBe(true);
    expect(ctx.gains[0].gain.value).toBe(0);
  });

  it('fades the other player out when a new one starts', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    try {
      const home = new AmbiencePlayer(urls, audio);
      const rest = new AmbiencePlayer(urls, audio);
      home.start('forest');
      await vi.advanceTimersByTimeAsync(0);
      const homeMaster = FakeContext.made[0].gains[0];
      const homeSources = [...FakeContext.made[0].sources];
      rest.start('cafe');
      expect(home.isPlaying).toBe(false);
      expect(homeMaster.gain.events.at(-1)).toEqual(['linear', 0, 0.4]);
      await vi.advanceTimersByTimeAsync(479);
      expect(homeMaster.disconnected).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(homeMaster.disconnected).toBe(true);
      expect(homeSources.every((s) => s.stopped)).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it('suspends its context once stopped and faded (after a ringing chime); a new start wakes it', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    try {
      for (const chime of [false, true]) {
        FakeContext.made = [];
        audio = new PageAudio();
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
    } finally {
      vi.useRealTimers();
    }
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

    const none = new AmbiencePlayer(() => '/a/broken.mp3', audio);
    none.start('cafe', { onUnavailable: gone });
    await flush();
    await flush();
    expect(gone).toHaveBeenCalledTimes(1);
    expect(none.isPlaying).toBe(false);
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
