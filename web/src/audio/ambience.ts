// Looping ambience sounds over Web Audio: each file is fetched and decoded once for the
// page when first played, looped between the silence at its ends so the loop has no gap,
// layered per kind, faded in and out; only one player sounds at a time.
import { assetUrl } from '../assets';

export type AmbienceKind = 'rain' | 'forest' | 'sea' | 'fire' | 'cafe' | 'snow';

export interface Layer {
  file: string;
  gain: number;
}

export const AMBIENCE_LAYERS: Record<AmbienceKind, Layer[]> = {
  rain: [{ file: 'rain.mp3', gain: 1 }],
  forest: [{ file: 'forest.mp3', gain: 1 }],
  sea: [{ file: 'sea.mp3', gain: 1 }],
  fire: [{ file: 'fire.mp3', gain: 1 }],
  cafe: [
    { file: 'cafe.mp3', gain: 1 },
    { file: 'room.mp3', gain: 0.22 },
  ],
  snow: [{ file: 'snow.mp3', gain: 1 }],
};

export const FADE_IN_S = 1.2;
export const STOP_FADE_MS = 600;
export const MASTER_LEVEL = 0.32;
export const SILENCE = 1 / 512;
export const SILENCE_WINDOW_S = 0.06;
const MIN_LOOP_S = 0.5;

type BufferLike = Pick<AudioBuffer, 'length' | 'sampleRate' | 'numberOfChannels' | 'getChannelData'>;

/**
 * The frames the loop plays, [start, end): the silent frames at both ends dropped (at most
 * the search window each); short loops stay whole. The buffer itself is played between
 * them, so no trimmed copy is made beside it.
 */
export function loopBounds(buffer: BufferLike): { start: number; end: number } {
  const { length, sampleRate, numberOfChannels } = buffer;
  const whole = { start: 0, end: length };
  if (length < 2) return whole;
  const channels = Array.from({ length: numberOfChannels }, (_, c) => buffer.getChannelData(c));
  const silent = (i: number) => channels.every((ch) => Math.abs(ch[i]) <= SILENCE);
  const w = Math.floor(sampleRate * SILENCE_WINDOW_S);
  let start = 0;
  while (start < w && start < length && silent(start)) start++;
  let end = length - 1;
  while (length - 1 - end < w && end > start && silent(end)) end--;
  const kept = end - start + 1;
  if (kept < MIN_LOOP_S * sampleRate) return whole;
  return { start, end: end + 1 };
}

/** A decoded sound and the part of it that loops, in seconds. */
export interface Sound {
  buffer: AudioBuffer;
  loopStart: number;
  loopEnd: number;
}

export interface StartOptions {
  volume?: number;
  muted?: boolean;
  onUnavailable?: () => void;
}

type Ctx = AudioContext;

function contextCtor(): (new () => Ctx) | null {
  if (typeof window === 'undefined') return null;
  const w = window as unknown as { AudioContext?: new () => Ctx; webkitAudioContext?: new () => Ctx };
  return w.AudioContext ?? w.webkitAudioContext ?? null;
}

const clamp01 = (v: number) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);

/**
 * What every player of a page shares: one audio context, and one decoded copy of each sound
 * the page played. A decoded scene is tens of MiB (a minute and a half of stereo), and the
 * web engine gives a buffer the page lets go back only when its garbage collector runs,
 * which can be never in a page that waits: a decode per visit or per change of scene grew
 * the page by that much each time. So each sound is decoded once and reused, played between
 * its silences rather than trimmed into a copy (the decoded original would linger beside
 * it), and not decoded at all while the sound is off. A context per visit would stay with
 * the page for its life too, since nothing closes a context a page left behind.
 */
export class PageAudio {
  private ctx: Ctx | null = null;
  private sounds = new Map<string, Promise<Sound>>();
  /** The one player that sounds now. */
  current: AmbiencePlayer | null = null;
  /** When the last wake chime has rung out (epoch ms). */
  chimeEnds = 0;

  get context(): Ctx | null {
    return this.ctx;
  }

  /** The page's context, made on first use; throws when the engine refuses one. */
  open(Ctor: new () => Ctx): Ctx {
    if (!this.ctx) this.ctx = new Ctor();
    return this.ctx;
  }

  /** The files whose sound the page holds (decoded, or decoding now). */
  held(): string[] {
    return [...this.sounds.keys()];
  }

  /** The sound at `url`: decoded already, or in flight, or fetched and decoded now. */
  decode(ctx: Ctx, url: string): Promise<Sound> {
    let load = this.sounds.get(url);
    if (!load) {
      const made = (async () => {
        const res = await fetch(url);
        if (!res.ok) throw new Error(`音频加载失败：${res.status}`);
        const buffer = await ctx.decodeAudioData(await res.arrayBuffer());
        const { start, end } = loopBounds(buffer);
        return { buffer, loopStart: start / buffer.sampleRate, loopEnd: end / buffer.sampleRate };
      })();
      // A failed load is not kept: the next start tries again.
      made.catch(() => {
        if (this.sounds.get(url) === made) this.sounds.delete(url);
      });
      this.sounds.set(url, made);
      load = made;
    }
    return load;
  }
}

/** The page's own. */
export const pageAudio = new PageAudio();

export class AmbiencePlayer {
  private master: GainNode | null = null;
  private sources: AudioBufferSourceNode[] = [];
  private layerGains: GainNode[] = [];
  private muted = false;
  private volume = 0.55;
  private playing = false;
  private kind: AmbienceKind | null = null;
  private token = 0;
  private onUnavailable: (() => void) | undefined;

  constructor(
    private readonly urlOf: (file: string) => string = assetUrl,
    private readonly audio: PageAudio = pageAudio,
  ) {}

  private get ctx(): Ctx | null {
    return this.audio.context;
  }

  get isPlaying() {
    return this.playing;
  }
  get isMuted() {
    return this.muted;
  }
  get currentKind() {
    return this.kind;
  }
  get currentVolume() {
    return this.volume;
  }

  start(kind: AmbienceKind, opts: StartOptions = {}): void {
    this.onUnavailable = opts.onUnavailable;
    if (this.playing && this.kind === kind && this.master) {
      // A context the engine held suspended (no user gesture yet at the first start)
      // gets another chance with every start, which often comes from a click.
      if (this.ctx?.state === 'suspended') void this.ctx.resume().catch(() => undefined);
      if (opts.volume !== undefined) this.setVolume(opts.volume);
      if (opts.muted !== undefined) this.setMuted(opts.muted);
      return;
    }
    const current = this.audio.current;
    if (current && current !== this) current.stop(400);
    this.stop(0);
    this.audio.current = this;
    if (typeof window === 'undefined') return;
    const Ctor = contextCtor();
    if (!Ctor) {
      this.playing = false;
      this.onUnavailable?.();
      return;
    }
    try {
      const ctx = this.audio.open(Ctor);
      if (opts.volume !== undefined) this.volume = clamp01(opts.volume);
      if (opts.muted !== undefined) this.muted = opts.muted;
      if (ctx.state === 'suspended') void ctx.resume().catch(() => undefined);
      const master = ctx.createGain();
      master.gain.value = 0;
      master.connect(ctx.destination);
      this.master = master;
      this.kind = kind;
      this.playing = true;
      const token = ++this.token;
      // Switched off, nothing is decoded: the layers load when the sound is switched on.
      if (!this.muted) void this.playLayers(kind, token);
    } catch {
      this.playing = false;
      this.kind = null;
      this.onUnavailable?.();
    }
  }

  private async playLayers(kind: AmbienceKind, token: number): Promise<void> {
    const ctx = this.ctx;
    if (!ctx) return;
    const layers = AMBIENCE_LAYERS[kind];
    const results = await Promise.allSettled(layers.map((l) => this.audio.decode(ctx, this.urlOf(l.file))));
    // Stopped or switched off meanwhile.
    if (token !== this.token) return;
    const master = this.master;
    if (!master) return;
    let started = 0;
    results.forEach((r, i) => {
      if (r.status !== 'fulfilled') return;
      const { buffer, loopStart, loopEnd } = r.value;
      const src = ctx.createBufferSource();
      src.buffer = buffer;
      src.loop = true;
      src.loopStart = loopStart;
      src.loopEnd = loopEnd;
      const g = ctx.createGain();
      g.gain.value = layers[i].gain;
      src.connect(g);
      g.connect(master);
      src.start(0, loopStart);
      this.sources.push(src);
      this.layerGains.push(g);
      started++;
    });
    if (started === 0) {
      this.playing = false;
      this.kind = null;
      this.master = null;
      try {
        master.disconnect();
      } catch {
        /* already gone */
      }
      this.onUnavailable?.();
      return;
    }
    const t = ctx.currentTime;
    master.gain.setValueAtTime(0, t);
    master.gain.linearRampToValueAtTime(this.muted ? 0 : this.volume * MASTER_LEVEL, t + FADE_IN_S);
  }

  /** After `fadeMs`, stops the layers playing now (and disconnects `master`, when given). */
  private dropLayers(fadeMs: number, master: GainNode | null): void {
    const sources = this.sources;
    const gains = this.layerGains;
    this.sources = [];
    this.layerGains = [];
    setTimeout(() => {
      for (const s of sources) {
        try {
          s.stop();
        } catch {
          /* not started or already stopped */
        }
      }
      for (const node of master ? [...gains, master] : gains) {
        try {
          node.disconnect();
        } catch {
          /* already gone */
        }
      }
      if (master) this.rest();
    }, Math.round(fadeMs) + 80);
  }

  stop(fadeMs: number = STOP_FADE_MS): void {
    if (this.audio.current === this) this.audio.current = null;
    this.playing = false;
    this.kind = null;
    this.token++;
    const master = this.master;
    this.master = null;
    const ctx = this.ctx;
    if (!ctx || !master) {
      this.sources = [];
      this.layerGains = [];
      return;
    }
    const t = ctx.currentTime;
    const fade = Math.max(0.02, fadeMs / 1000);
    master.gain.cancelScheduledValues(t);
    master.gain.setValueAtTime(master.gain.value, t);
    master.gain.linearRampToValueAtTime(0, t + fade);
    this.dropLayers(fadeMs, master);
  }

  /**
   * A stopped player suspends the page's context when no player sounds any more (after a
   * chime that still rings): a running context keeps the audio thread rendering silence,
   * also after the room that played last was left. A start resumes it.
   */
  private rest(): void {
    const ctx = this.ctx;
    if (!ctx || this.sounding() || ctx.state !== 'running') return;
    const wait = this.audio.chimeEnds - Date.now();
    if (wait > 0) {
      setTimeout(() => this.rest(), wait);
      return;
    }
    void ctx.suspend().then(
      () => {
        if (this.sounding()) void ctx.resume().catch(() => undefined);
      },
      () => undefined,
    );
  }

  private sounding(): boolean {
    return this.playing || this.audio.current?.isPlaying === true;
  }

  /**
   * Switched off, the layers fade out and stop; switched on again, they start (their sounds
   * decoded first, when this is the first time) and fade in.
   */
  setMuted(muted: boolean): void {
    const was = this.muted;
    this.muted = muted;
    this.ramp(muted ? 0 : this.volume * MASTER_LEVEL, 0.25);
    if (!this.playing || !this.kind || muted === was) return;
    const token = ++this.token;
    if (muted) this.dropLayers(250, null);
    else void this.playLayers(this.kind, token);
  }

  setVolume(volume: number, rampS = 0.45): void {
    this.volume = clamp01(volume);
    if (!this.muted) this.ramp(this.volume * MASTER_LEVEL, Math.max(0.05, rampS));
  }

  private ramp(target: number, seconds: number) {
    const ctx = this.ctx;
    const master = this.master;
    if (!ctx || !master) return;
    const t = ctx.currentTime;
    master.gain.cancelScheduledValues(t);
    master.gain.setValueAtTime(master.gain.value, t);
    master.gain.linearRampToValueAtTime(target, t + seconds);
  }

  playWakeChime(): void {
    if (this.muted) return;
    const Ctor = contextCtor();
    if (!Ctor) return;
    try {
      const ctx = this.audio.open(Ctor);
      if (ctx.state === 'suspended') void ctx.resume().catch(() => undefined);
      const t0 = ctx.currentTime + 0.06;
      this.audio.chimeEnds = Date.now() + 3200;
      const tones = [
        { f: 392, h: 784, offset: 0, peak: 0.055, length: 1.9 },
        { f: 493.88, h: 987.77, offset: 0.68, peak: 0.048, length: 2.3 },
      ];
      for (const tone of tones) {
        const start = t0 + tone.offset;
        const env = ctx.createGain();
        env.gain.setValueAtTime(0.0001, start);
        env.gain.linearRampToValueAtTime(tone.peak, start + 0.14);
        env.gain.exponentialRampToValueAtTime(0.0001, start + tone.length);
        env.connect(ctx.destination);
        const base = ctx.createOscillator();
        base.type = 'sine';
        base.frequency.value = tone.f;
        base.connect(env);
        const harm = ctx.createOscillator();
        harm.type = 'sine';
        harm.frequency.value = tone.h;
        const hg = ctx.createGain();
        hg.gain.value = 0.18;
        harm.connect(hg);
        hg.connect(env);
        for (const o of [base, harm]) {
          o.start(start);
          o.stop(start + tone.length + 0.05);
        }
        setTimeout(() => {
          for (const n of [base, harm, hg, env]) {
            try {
              n.disconnect();
            } catch {
              /* gone */
            }
          }
        }, (tone.offset + tone.length + 0.2) * 1000 + 60);
      }
    } catch {
      /* no chime is fine */
    }
  }
}
