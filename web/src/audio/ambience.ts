// Looping ambience sounds: each layer is streamed from its file by a media element that
// plays straight to the desktop's sound server (so it costs the element's small buffers,
// not a decoded minute and a half), handed over to a fresh element with a crossfade just
// before its end so the loop has no gap and its silent ends go unheard, layered per kind,
// faded in and out by the elements' volumes; only one player sounds at a time. The page's
// audio graph is not used for them: while its context runs, the web engine renders it in
// small quanta into an audio stream of its own, which cost the room more than the sound
// itself (a fifth of a core between the web process and the sound server). The graph
// plays the wake chime only, and rests once it has rung out.
import { assetUrl } from '../assets';
import { releaseMedia } from '../media/release';
import { keepPlaying } from '../media/keepPlaying';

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
/** How long before a layer's end the next pass starts; the crossfade ends before the end. */
export const HANDOVER_S = 2;
export const CROSSFADE_S = 1.2;
/** Kept clear of the end, where the file's silence lies. */
const END_GUARD_S = 0.15;
/** How often the elements' volumes follow a fade while one runs (never while none does). */
export const FADE_STEP_MS = 40;
/** How long the wake chime rings. */
export const CHIME_MS = 3200;

export interface StartOptions {
  volume?: number;
  muted?: boolean;
  onUnavailable?: () => void;
}

type Ctx = AudioContext;

/** What a layer needs of a media element (an HTMLAudioElement in the page). */
export type MediaLike = Pick<
  HTMLAudioElement,
  | 'src'
  | 'loop'
  | 'preload'
  | 'paused'
  | 'ended'
  | 'seeking'
  | 'currentTime'
  | 'duration'
  | 'play'
  | 'pause'
  | 'volume'
  | 'load'
  | 'setAttribute'
  | 'removeAttribute'
  | 'addEventListener'
  | 'removeEventListener'
>;

function contextCtor(): (new () => Ctx) | null {
  if (typeof window === 'undefined') return null;
  const w = window as unknown as { AudioContext?: new () => Ctx; webkitAudioContext?: new () => Ctx };
  return w.AudioContext ?? w.webkitAudioContext ?? null;
}

const clamp01 = (v: number) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);

/** A level that moves in a straight line to its target over a span of the page's clock (ms). */
export class Level {
  private from: number;
  private to: number;
  private t0 = 0;
  private t1 = 0;

  constructor(value = 0) {
    this.from = value;
    this.to = value;
  }

  at(now: number): number {
    if (now >= this.t1) return this.to;
    if (now <= this.t0) return this.from;
    return this.from + ((this.to - this.from) * (now - this.t0)) / (this.t1 - this.t0);
  }

  moving(now: number): boolean {
    return now < this.t1;
  }

  /** From where it stands at `now` to `target` in `seconds`. */
  move(target: number, seconds: number, now: number): void {
    this.from = this.at(now);
    this.to = target;
    this.t0 = now;
    this.t1 = now + Math.max(0, seconds) * 1000;
  }
}

/** Takes each node out of the graph; one already out is no fault. */
function unplug(...nodes: AudioNode[]) {
  for (const n of nodes) {
    try {
      n.disconnect();
    } catch {
      /* already gone */
    }
  }
}

/**
 * Hands `el` the sound in `bytes` through a media source of its own. The desktop's media
 * engine will not load the page's own URL scheme, and an MP3 handed over as a blob fails to
 * load there more often than not (its player reads past the blob's end looking for tags);
 * bytes appended to a media source play every time, and nothing is decoded whole.
 */
export function attachFromBytes(el: MediaLike, bytes: Promise<ArrayBuffer>, type = 'audio/mpeg'): Detach {
  // An engine without the media plugins to play it stalls the page on the first source it is
  // given, so the element is given none: the layer counts as unavailable.
  if (typeof MediaSource === 'undefined' || !MediaSource.isTypeSupported(type)) {
    throw new Error(`不支持的音频格式：${type}`);
  }
  const source = new MediaSource();
  const objectUrl = URL.createObjectURL(source);
  // Ends the stream so the element reports the failure through its own error event.
  const fail = () => {
    if (source.readyState === 'open') source.endOfStream('decode');
  };
  source.addEventListener(
    'sourceopen',
    () => {
      URL.revokeObjectURL(objectUrl);
      bytes.then(
        (data) => {
          // Emptied meanwhile: the source is closed and holds nothing.
          if (source.readyState !== 'open') return;
          try {
            const buffer = source.addSourceBuffer(type);
            buffer.addEventListener(
              'updateend',
              () => {
                if (source.readyState === 'open') source.endOfStream();
              },
              { once: true },
            );
            buffer.addEventListener('error', fail, { once: true });
            buffer.appendBuffer(data);
          } catch {
            fail();
          }
        },
        fail,
      );
    },
    { once: true },
  );
  el.src = objectUrl;
  // An element emptied before its source opened: the address is let go with it.
  const detach: Detach = () => URL.revokeObjectURL(objectUrl);
  // Until the stream is ended (or failed), the engine is still taking the bytes in.
  detach.busy = () => source.readyState === 'open';
  return detach;
}

/**
 * Gives `el` the sound at `url` (its bytes, fetched once while any element plays them); what
 * it returns is called when the element is let go.
 */
export type Attach = (el: MediaLike, url: string, bytes: () => Promise<ArrayBuffer>) => Detach | void;

/** Called when the element was emptied; `busy` says whether its feed is still at work. */
export interface Detach {
  (): void;
  busy?: () => boolean;
}

const attachStream: Attach = (el, _url, bytes) => attachFromBytes(el, bytes());

/** Emptied elements kept for the next voices: beyond these, one let go is dropped. */
const IDLE_KEPT = 4;

/**
 * What every player of a page shares: the media elements that stream the sounds playing
 * now, the one timer that moves their volumes while a fade runs, and one audio context for
 * the chime (a context per chime would stay with the page for its life, since nothing
 * closes a context a page left behind). A decoded scene is tens of MiB and the web engine
 * did not give a decoded buffer back once let go, so nothing is decoded whole: each layer
 * streams from a media element fed the file's bytes (a MiB or so), and an element let go
 * is emptied once it has settled (release.ts), which the engine does give back. The
 * emptied elements are used again: the engine registers every media element it plays with
 * the desktop (a session-bus connection each) until the element itself is collected, so a
 * fresh element per pass and per visit kept a connection each. A file's bytes are kept
 * while an element plays them (the next pass of a loop needs them again) and let go with
 * the last one.
 */
export class PageAudio {
  private ctx: Ctx | null = null;
  private live = new Set<Voice>();
  private files = new Map<string, { bytes: Promise<ArrayBuffer> | null; users: number }>();
  private idle: MediaLike[] = [];
  private stepping: ReturnType<typeof setTimeout> | null = null;
  /** The one player that sounds now. */
  current: AmbiencePlayer | null = null;
  /** When the last wake chime has rung out (epoch ms). */
  chimeEnds = 0;

  constructor(
    private readonly makeElement: () => MediaLike = () => new Audio(),
    private readonly attach: Attach = attachStream,
    /** The clock fades run on (ms). */
    readonly now: () => number = () => performance.now(),
  ) {}

  get context(): Ctx | null {
    return this.ctx;
  }

  /** The page's context, made on first use; throws when the engine refuses one. */
  open(Ctor: new () => Ctx): Ctx {
    if (!this.ctx) this.ctx = new Ctor();
    return this.ctx;
  }

  /** Lets the context rest once the last chime has rung out: a running context renders silence. */
  rest(): void {
    const ctx = this.ctx;
    if (!ctx) return;
    const wait = this.chimeEnds - Date.now();
    if (wait > 0) {
      setTimeout(() => this.rest(), wait);
      return;
    }
    if (ctx.state !== 'running') return;
    // A chime that began while the engine was suspending it wakes it again.
    void ctx.suspend().then(
      () => {
        if (this.chimeEnds > Date.now()) void ctx.resume().catch(() => undefined);
      },
      () => undefined,
    );
  }

  /** The files the page streams now (one entry per element holding a source). */
  held(): string[] {
    return [...this.live].map((v) => v.url);
  }

  /** The files whose bytes the page keeps now. */
  kept(): string[] {
    return [...this.files.keys()];
  }

  private take(url: string): () => Promise<ArrayBuffer> {
    let file = this.files.get(url);
    if (!file) {
      file = { bytes: null, users: 0 };
      this.files.set(url, file);
    }
    file.users++;
    const held = file;
    // Fetched when an element first asks for them.
    return () => {
      if (!held.bytes) {
        const made = fetch(url).then((res) => {
          if (!res.ok) throw new Error(`音频加载失败：${res.status}`);
          return res.arrayBuffer();
        });
        // A failed fetch is not kept: the next element tries again.
        made.catch(() => {
          if (held.bytes === made) held.bytes = null;
        });
        held.bytes = made;
      }
      return held.bytes;
    };
  }

  private give(url: string) {
    const file = this.files.get(url);
    if (file && --file.users <= 0) this.files.delete(url);
  }

  /** An emptied element of the page's, or a new one. */
  private element(): MediaLike {
    const kept = this.idle.pop();
    if (kept) return kept;
    const el = this.makeElement();
    el.preload = 'auto';
    // Should the handover not come (an element that never reports its time), it loops alone.
    el.loop = true;
    return el;
  }

  private keep(el: MediaLike) {
    if (this.idle.length < IDLE_KEPT) this.idle.push(el);
  }

  /**
   * A media element streaming `url` at the product of `levels` and a fade of its own; it
   * starts silent.
   */
  voice(url: string, levels: Level[]): Voice {
    const el = this.element();
    el.volume = 0;
    // Its source is a media source's address; this says which file it plays.
    el.setAttribute('data-sound', url);
    const bytes = this.take(url);
    let detach: Detach | void;
    try {
      detach = this.attach(el, url, bytes);
    } catch (e) {
      this.give(url);
      el.removeAttribute('data-sound');
      this.keep(el);
      throw e;
    }
    // What the layers listen to on the element goes with the voice: the element lives on.
    const heard: [string, () => void][] = [];
    const on = (type: string, fn: () => void, once = false) => {
      const call = once
        ? () => {
            el.removeEventListener(type, call);
            fn();
          }
        : fn;
      heard.push([type, call]);
      el.addEventListener(type, call);
    };
    // Its own loop rests on the engine's end of a pass, which the engine now and then loses.
    const unwatch = keepPlaying(el, {
      wanted: () => true,
      fromTop: () => {
        el.currentTime = 0;
        void el.play()?.catch(() => undefined);
      },
    });
    const fade = new Level(1);
    const all = [...levels, fade];
    const voice: Voice = {
      el,
      url,
      fade,
      on,
      volume: (now) => all.reduce((v, l) => v * l.at(now), 1),
      moving: (now) => all.some((l) => l.moving(now)),
      release: () => {
        if (!this.live.delete(voice)) return;
        unwatch();
        this.give(url);
        for (const [type, fn] of heard) el.removeEventListener(type, fn);
        heard.length = 0;
        void releaseMedia(el, {
          busy: detach?.busy,
          then: () => {
            detach?.();
            el.removeAttribute('data-sound');
            this.keep(el);
          },
        });
      },
    };
    this.live.add(voice);
    return voice;
  }

  /**
   * Sets every playing element's volume from its levels now, and again every FADE_STEP_MS
   * while any of them moves; called whenever a level is moved.
   */
  follow(): void {
    const now = this.now();
    let moving = false;
    for (const v of this.live) {
      v.el.volume = clamp01(v.volume(now));
      moving ||= v.moving(now);
    }
    if (!moving || this.stepping !== null) return;
    this.stepping = setTimeout(() => {
      this.stepping = null;
      this.follow();
    }, FADE_STEP_MS);
  }
}

export interface Voice {
  el: MediaLike;
  url: string;
  /** Its own part of the volume, for the crossfade. */
  fade: Level;
  /** Listens to the element while the voice lasts (`once`: for the first event only). */
  on: (type: string, fn: () => void, once?: boolean) => void;
  volume: (now: number) => number;
  moving: (now: number) => boolean;
  release: () => void;
}

/** The page's own. */
export const pageAudio = new PageAudio();

/**
 * One layer of a scene: a voice playing, and near its end the next, started from the top
 * and crossfaded in while the first fades out and is let go.
 */
class StreamLayer {
  private voice: Voice | null = null;
  private next: Voice | null = null;
  private out = new Set<Voice>();
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private ended = false;
  private readonly levels: Level[];

  constructor(
    private readonly audio: PageAudio,
    private readonly url: string,
    level: number,
    master: Level,
    /** Called once: true when the first pass plays, false when it cannot. */
    settled: (ok: boolean) => void,
  ) {
    this.levels = [master, new Level(level)];
    const first = this.open();
    let told = false;
    const tell = (ok: boolean) => {
      if (told) return;
      told = true;
      // A layer that cannot play holds nothing.
      if (!ok) this.release();
      settled(ok);
    };
    first.on('playing', () => tell(true), true);
    first.on('error', () => tell(false), true);
    this.play(first, () => tell(false));
    this.voice = first;
  }

  private open(): Voice {
    const v = this.audio.voice(this.url, this.levels);
    v.on('timeupdate', () => this.tick(v));
    return v;
  }

  private play(v: Voice, failed: () => void) {
    let p: Promise<void> | undefined;
    try {
      p = v.el.play();
    } catch {
      failed();
      return;
    }
    // Refused for want of a user gesture is not a failure: a later start plays it. Nor is a
    // play cut short by the element being let go.
    p?.catch((e: unknown) => {
      const name = (e as { name?: string } | null)?.name;
      if (name !== 'NotAllowedError' && name !== 'AbortError') failed();
    });
  }

  /** Plays again after the engine refused to start it without a gesture. */
  retry() {
    if (this.voice && this.voice.el.paused !== false) this.play(this.voice, () => undefined);
  }

  private tick(v: Voice) {
    if (this.ended || v !== this.voice || this.next) return;
    const { duration, currentTime } = v.el;
    if (!Number.isFinite(duration) || duration < HANDOVER_S * 3) return;
    const left = duration - currentTime;
    if (left > HANDOVER_S) return;
    const next = this.open();
    this.next = next;
    next.fade.move(0, 0, this.audio.now());
    next.on(
      'playing',
      () => {
        if (this.ended || this.next !== next) return;
        const old = this.voice!;
        const remaining = old.el.duration - old.el.currentTime - END_GUARD_S;
        const fade = Math.min(CROSSFADE_S, Math.max(0.1, remaining));
        const now = this.audio.now();
        old.fade.move(0, fade, now);
        next.fade.move(1, fade, now);
        this.audio.follow();
        this.voice = next;
        this.next = null;
        this.out.add(old);
        this.later(() => {
          this.out.delete(old);
          old.release();
        }, fade * 1000 + 80);
      },
      true,
    );
    // A pass that will not start is let go; the playing one loops on by itself.
    const failed = () => {
      if (this.next !== next) return;
      this.next = null;
      next.release();
    };
    next.on('error', failed, true);
    this.play(next, failed);
  }

  private later(fn: () => void, ms: number) {
    const id = setTimeout(() => {
      this.timers.delete(id);
      fn();
    }, Math.round(ms));
    this.timers.add(id);
  }

  /** Every element of the layer emptied. */
  release() {
    this.ended = true;
    for (const id of this.timers) clearTimeout(id);
    this.timers.clear();
    for (const v of [this.voice, this.next, ...this.out]) v?.release();
    this.voice = null;
    this.next = null;
    this.out.clear();
  }
}

export class AmbiencePlayer {
  private master: Level | null = null;
  private layers: StreamLayer[] = [];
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
      if (opts.volume !== undefined) this.setVolume(opts.volume);
      if (opts.muted !== undefined) this.setMuted(opts.muted);
      // A layer the engine would not start without a user gesture gets another chance with
      // every start, which often comes from a click.
      for (const l of this.layers) l.retry();
      return;
    }
    const current = this.audio.current;
    if (current && current !== this) current.stop(400);
    this.stop(0);
    this.audio.current = this;
    if (typeof window === 'undefined') return;
    if (opts.volume !== undefined) this.volume = clamp01(opts.volume);
    if (opts.muted !== undefined) this.muted = opts.muted;
    this.master = new Level(0);
    this.kind = kind;
    this.playing = true;
    const token = ++this.token;
    // Switched off, nothing is streamed: the layers load when the sound is switched on.
    if (!this.muted) this.playLayers(kind, token);
  }

  private playLayers(kind: AmbienceKind, token: number): void {
    const master = this.master;
    if (!master) return;
    const layers = AMBIENCE_LAYERS[kind];
    let pending = layers.length;
    let started = 0;
    const settled = (ok: boolean) => {
      // Stopped, switched off or another scene meanwhile.
      if (token !== this.token || this.master !== master) return;
      pending--;
      if (ok && started++ === 0) {
        const now = this.audio.now();
        master.move(0, 0, now);
        master.move(this.muted ? 0 : this.volume * MASTER_LEVEL, FADE_IN_S, now);
        this.audio.follow();
      }
      if (pending > 0 || started > 0) return;
      this.playing = false;
      this.kind = null;
      this.master = null;
      for (const l of this.layers) l.release();
      this.layers = [];
      this.onUnavailable?.();
    };
    const made: StreamLayer[] = [];
    for (const l of layers) {
      try {
        made.push(new StreamLayer(this.audio, this.urlOf(l.file), l.gain, master, settled));
      } catch {
        settled(false);
      }
    }
    if (this.master === master) this.layers = made;
  }

  /** After `fadeMs`, lets the layers playing now go. */
  private dropLayers(fadeMs: number): void {
    const layers = this.layers;
    this.layers = [];
    setTimeout(() => {
      for (const l of layers) l.release();
    }, Math.round(fadeMs) + 80);
  }

  stop(fadeMs: number = STOP_FADE_MS): void {
    if (this.audio.current === this) this.audio.current = null;
    this.playing = false;
    this.kind = null;
    this.token++;
    const master = this.master;
    this.master = null;
    if (!master) {
      for (const l of this.layers) l.release();
      this.layers = [];
      return;
    }
    master.move(0, Math.max(0.02, fadeMs / 1000), this.audio.now());
    this.audio.follow();
    this.dropLayers(fadeMs);
  }

  /**
   * Switched off, the layers fade out and are let go; switched on again, they stream from
   * the top and fade in.
   */
  setMuted(muted: boolean): void {
    const was = this.muted;
    this.muted = muted;
    this.ramp(muted ? 0 : this.volume * MASTER_LEVEL, 0.25);
    if (!this.playing || !this.kind || muted === was) return;
    const token = ++this.token;
    if (muted) this.dropLayers(250);
    else this.playLayers(this.kind, token);
  }

  setVolume(volume: number, rampS = 0.45): void {
    this.volume = clamp01(volume);
    if (!this.muted) this.ramp(this.volume * MASTER_LEVEL, Math.max(0.05, rampS));
  }

  private ramp(target: number, seconds: number) {
    if (!this.master) return;
    this.master.move(target, seconds, this.audio.now());
    this.audio.follow();
  }

  /**
   * The two-tone chime that ends an eye rest, on the page's audio context, which rests
   * again once the chime has rung out.
   */
  playWakeChime(): void {
    if (this.muted) return;
    const Ctor = contextCtor();
    if (!Ctor) return;
    try {
      const ctx = this.audio.open(Ctor);
      if (ctx.state === 'suspended') void ctx.resume().catch(() => undefined);
      const t0 = ctx.currentTime + 0.06;
      this.audio.chimeEnds = Date.now() + CHIME_MS;
      setTimeout(() => this.audio.rest(), CHIME_MS);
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
        setTimeout(() => unplug(base, harm, hg, env), (tone.offset + tone.length + 0.2) * 1000 + 60);
      }
    } catch {
      /* no chime is fine */
    }
  }
}
