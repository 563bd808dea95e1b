// Animated pictures played on a canvas from frames decoded once per show. The web engine
// starts an image-decoder thread (with its own heap) for every animated image element it
// shows and keeps it after the element is gone: one per confirmation, per answer in the
// cloud, per scene of the rest room, all day. A still image does not, so each frame of the
// animated file is cut out as a still of its own, decoded, and the frames are composed here
// as the engine would compose them. The decoded frames are let go once no picture shows
// them, and nothing is drawn while the page is hidden.

export interface AnimationFrame {
  x: number;
  y: number;
  width: number;
  height: number;
  /** Milliseconds the frame stays. */
  duration: number;
  /** Drawn over what is there (else it replaces its rectangle). */
  blend: boolean;
  /** Its rectangle is cleared before the next frame. */
  dispose: boolean;
  /** The frame alone, as a still image file. */
  still: Uint8Array<ArrayBuffer>;
}

export interface FrameAnimation {
  width: number;
  height: number;
  /** Times the animation plays; 0 for ever. */
  loops: number;
  frames: AnimationFrame[];
}

const text = (b: Uint8Array, at: number) => String.fromCharCode(b[at], b[at + 1], b[at + 2], b[at + 3]);
const u24 = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
const u32 = (b: Uint8Array, at: number) => (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >>> 0;

function putU24(b: Uint8Array, at: number, v: number) {
  b[at] = v & 0xff;
  b[at + 1] = (v >> 8) & 0xff;
  b[at + 2] = (v >> 16) & 0xff;
}
function putU32(b: Uint8Array, at: number, v: number) {
  putU24(b, at, v);
  b[at + 3] = (v >>> 24) & 0xff;
}

/** A still WebP file holding one frame's image chunks (ALPH with VP8, or VP8L). */
function stillFile(parts: Uint8Array, width: number, height: number, alpha: boolean): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(12 + 18 + parts.length);
  out.set([0x52, 0x49, 0x46, 0x46], 0); // RIFF
  putU32(out, 4, out.length - 8);
  out.set([0x57, 0x45, 0x42, 0x50, 0x56, 0x50, 0x38, 0x58], 8); // WEBP VP8X
  putU32(out, 16, 10);
  out[20] = alpha ? 0x10 : 0;
  putU24(out, 24, width - 1);
  putU24(out, 27, height - 1);
  out.set(parts, 30);
  return out;
}

/** The frames of an animated WebP file, or null when it is not one. */
export function parseAnimatedWebp(bytes: Uint8Array): FrameAnimation | null {
  if (bytes.length < 30 || text(bytes, 0) !== 'RIFF' || text(bytes, 8) !== 'WEBP') return null;
  const end = Math.min(bytes.length, 8 + u32(bytes, 4));
  let width = 0;
  let height = 0;
  let loops = 0;
  const frames: AnimationFrame[] = [];
  for (let at = 12; at + 8 <= end; ) {
    const kind = text(bytes, at);
    const size = u32(bytes, at + 4);
    const body = at + 8;
    if (body + size > end) return null;
    if (kind === 'VP8X' && size >= 10) {
      width = u24(bytes, body + 4) + 1;
      height = u24(bytes, body + 7) + 1;
    } else if (kind === 'ANIM' && size >= 6) {
      loops = bytes[body + 4] | (bytes[body + 5] << 8);
    } else if (kind === 'ANMF' && size >= 16) {
      const flags = bytes[body + 15];
      const frame = {
        x: 2 * u24(bytes, body),
        y: 2 * u24(bytes, body + 3),
        width: u24(bytes, body + 6) + 1,
        height: u24(bytes, body + 9) + 1,
        duration: u24(bytes, body + 12),
        blend: (flags & 2) === 0,
        dispose: (flags & 1) === 1,
      };
      const parts = bytes.subarray(body + 16, body + size);
      let alpha = false;
      for (let p = 0; p + 8 <= parts.length; p += 8 + u32(parts, p + 4) + (u32(parts, p + 4) & 1)) {
        const sub = text(parts, p);
        if (sub === 'ALPH' || sub === 'VP8L') alpha = true;
      }
      frames.push({ ...frame, still: stillFile(parts, frame.width, frame.height, alpha) });
    }
    at = body + size + (size & 1);
  }
  if (!width || !height || frames.length === 0) return null;
  return { width, height, loops, frames };
}

export interface DecodedFrames {
  animation: FrameAnimation;
  images: ImageBitmap[];
}

/** How long decoded frames no picture shows are kept: a picture shown again at once (the
 * same otter after a re-render, a preload handing over to the picture) decodes nothing. */
export const LINGER_MS = 1000;

interface Entry {
  load: Promise<DecodedFrames | null>;
  holders: number;
  drop: ReturnType<typeof setTimeout> | undefined;
}

const held = new Map<string, Entry>();

async function decodeFrames(url: string): Promise<DecodedFrames | null> {
  if (typeof createImageBitmap !== 'function') return null;
  const res = await fetch(url);
  if (!res.ok) throw new Error(String(res.status));
  const animation = parseAnimatedWebp(new Uint8Array(await res.arrayBuffer()));
  if (!animation) return null;
  const images = await Promise.all(animation.frames.map((f) => createImageBitmap(new Blob([f.still], { type: 'image/webp' }))));
  return { animation, images };
}

function letGo(url: string, entry: Entry) {
  if (held.get(url) === entry) held.delete(url);
  void entry.load.then((d) => d?.images.forEach((i) => i.close()));
}

export interface FramesHold {
  /** The decoded frames of the file; null when it cannot be played here. */
  ready: Promise<DecodedFrames | null>;
  /** Ends this hold: the frames go once no hold is left (after LINGER_MS). */
  release: () => void;
}

/** Holds the decoded frames of the animated file at `url`, decoding them unless held already. */
export function holdFrames(url: string): FramesHold {
  let entry = held.get(url);
  if (!entry) {
    const made: Entry = { load: Promise.resolve(null), holders: 0, drop: undefined };
    made.load = decodeFrames(url).catch(() => {
      // A later show tries again.
      if (held.get(url) === made) held.delete(url);
      return null;
    });
    held.set(url, made);
    entry = made;
  }
  const e = entry;
  clearTimeout(e.drop);
  e.drop = undefined;
  e.holders++;
  let released = false;
  return {
    ready: e.load,
    release: () => {
      if (released) return;
      released = true;
      e.holders--;
      if (e.holders === 0) e.drop = setTimeout(() => letGo(url, e), LINGER_MS);
    },
  };
}

/** The files whose decoded frames the page holds now (for tests). */
export function heldFrames(): string[] {
  return [...held.keys()];
}

/**
 * Plays the animation on `canvas` from its first frame; the returned function stops it.
 * While the page is hidden no frame is drawn; the animation goes on where it was when the
 * page shows again.
 */
export function playFrames(canvas: HTMLCanvasElement, { animation, images }: DecodedFrames): () => void {
  const g = canvas.getContext('2d');
  if (!g) return () => undefined;
  canvas.width = animation.width;
  canvas.height = animation.height;
  const { frames, loops } = animation;
  let index = 0;
  let played = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let done = false;
  const hidden = () => typeof document !== 'undefined' && document.visibilityState === 'hidden';
  const show = () => {
    timer = undefined;
    if (hidden()) return;
    const f = frames[index];
    if (index === 0) g.clearRect(0, 0, canvas.width, canvas.height);
    else {
      const before = frames[index - 1];
      if (before.dispose) g.clearRect(before.x, before.y, before.width, before.height);
    }
    if (!f.blend) g.clearRect(f.x, f.y, f.width, f.height);
    g.drawImage(images[index], f.x, f.y);
    if (frames.length < 2) {
      done = true;
      return;
    }
    index++;
    if (index === frames.length) {
      index = 0;
      played++;
      if (loops > 0 && played >= loops) {
        done = true;
        return;
      }
    }
    // As the engine does: durations of 10 ms or less play at 100 ms.
    timer = setTimeout(show, f.duration <= 10 ? 100 : f.duration);
  };
  const onVisibility = () => {
    if (hidden()) {
      clearTimeout(timer);
      timer = undefined;
    } else if (!done && timer === undefined) show();
  };
  if (typeof document !== 'undefined') document.addEventListener('visibilitychange', onVisibility);
  show();
  return () => {
    done = true;
    clearTimeout(timer);
    if (typeof document !== 'undefined') document.removeEventListener('visibilitychange', onVisibility);
    // The canvas's pixels go with the picture, not whenever the page's garbage is next
    // collected (a canvas taken out of the page keeps them until then).
    canvas.width = 0;
    canvas.height = 0;
  };
}
