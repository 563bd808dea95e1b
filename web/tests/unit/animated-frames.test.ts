import { afterEach, describe, expect, it, vi } from 'vitest';
import { readFileSync, readdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { LINGER_MS, heldFrames, holdFrames, parseAnimatedWebp, playFrames } from '../../src/ui/animatedFrames';
import type { FrameAnimation } from '../../src/ui/animatedFrames';

const asset = (name: string) => new Uint8Array(readFileSync(resolve(process.cwd(), 'src/assets', name)));
const text = (b: Uint8Array, at: number) => String.fromCharCode(...b.subarray(at, at + 4));
const u24 = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
const u32 = (b: Uint8Array, at: number) => (u24(b, at) | (b[at + 3] << 24)) >>> 0;

// Every animated picture the page shows: the benefit stickers and the otter's loops.
const ANIMATED = readdirSync(resolve(process.cwd(), 'src/assets'))
  .filter((f) => /^benefit-[a-z]+\.webp$|-loop\.webp$/.test(f))
  .map((f) => [f, f.startsWith('benefit-') ? 260 : 512] as const);

describe('the animated pictures cut into stills', () => {
  it('finds the stickers and the loops', () => {
    expect(ANIMATED.length).toBeGreaterThan(10);
  });

  it.each(ANIMATED)('%s: every frame of the file, each a still file of its own size', (name, size) => {
    const file = asset(name);
    const anim = parseAnimatedWebp(file);
    expect(anim).not.toBeNull();
    const { width, height, loops, frames } = anim!;
    expect([width, height, loops]).toEqual([size, size, 0]);
    // Frame headers as the file has them, counted from the file itself.
    const headers: number[] = [];
    for (let at = 12; at < file.length; at += 8 + u32(file, at + 4) + (u32(file, at + 4) & 1)) {
      if (text(file, at) === 'ANMF') headers.push(at);
    }
    expect(frames).toHaveLength(headers.length);
    frames.forEach((f, i) => {
      const body = headers[i] + 8;
      expect([f.x, f.y, f.width, f.height, f.duration]).toEqual([
        2 * u24(file, body), 2 * u24(file, body + 3), u24(file, body + 6) + 1, u24(file, body + 9) + 1, u24(file, body + 12)]);
      expect(f.x + f.width).toBeLessThanOrEqual(width);
      expect(f.y + f.height).toBeLessThanOrEqual(height);
      const s = f.still;
      expect([text(s, 0), u32(s, 4), text(s, 8), text(s, 12)]).toEqual(['RIFF', s.length - 8, 'WEBP', 'VP8X']);
      expect([u24(s, 24) + 1, u24(s, 27) + 1]).toEqual([f.width, f.height]);
      // The frame's own image chunks follow, byte for byte.
      const parts = file.subarray(body + 16, body + u32(file, headers[i] + 4));
      expect(Buffer.from(s.subarray(30)).equals(Buffer.from(parts))).toBe(true);
      expect(s[20] & 0x10).toBe(text(parts, 0) === 'ALPH' ? 0x10 : 0);
    });
  });

  it.each([
    ['a still file', asset('benefit-water-poster.webp')],
    ['a cut-off file', asset('benefit-water.webp').subarray(0, 4000)],
    ['no file at all', new Uint8Array(64)],
  ])('gives nothing for %s', (_, bytes) => {
    expect(parseAnimatedWebp(bytes)).toBeNull();
  });
});

describe('playing the frames', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const frame = (x: number, w: number, o: { blend?: boolean; dispose?: boolean; duration?: number } = {}) => ({
    x, y: 0, width: w, height: 10, duration: o.duration ?? 100, blend: o.blend ?? true, dispose: o.dispose ?? false, still: new Uint8Array(0),
  });

  function play(anim: FrameAnimation) {
    const ops: string[] = [];
    const g = {
      clearRect: (x: number, y: number, w: number, h: number) => ops.push(`clear ${x},${y} ${w}x${h}`),
      drawImage: (img: { n: number }, x: number) => ops.push(`draw ${img.n} at ${x}`),
    };
    const canvas = { width: 0, height: 0, getContext: () => g } as unknown as HTMLCanvasElement;
    const images = anim.frames.map((_, n) => ({ n }) as unknown as ImageBitmap);
    const stop = playFrames(canvas, { animation: anim, images });
    return { ops, stop, canvas };
  }

  it('starts clear from the first frame, replaces or blends each frame, clears a disposed one, and starts over', () => {
    vi.useFakeTimers();
    const { ops, stop, canvas } = play({
      width: 40, height: 10, loops: 0,
      frames: [frame(0, 40, { blend: false }), frame(10, 20, { dispose: true }), frame(20, 10, { blend: false, duration: 0 })],
    });
    expect([canvas.width, canvas.height]).toEqual([40, 10]);
    expect(ops.splice(0)).toEqual(['clear 0,0 40x10', 'clear 0,0 40x10', 'draw 0 at 0']);
    vi.advanceTimersByTime(99);
    expect(ops).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(ops.splice(0)).toEqual(['draw 1 at 10']);
    vi.advanceTimersByTime(100);
    expect(ops.splice(0)).toEqual(['clear 10,0 20x10', 'clear 20,0 10x10', 'draw 2 at 20']);
    // A frame of no duration stays 100 ms, as in the engine; then the loop starts over.
    vi.advanceTimersByTime(100);
    expect(ops.splice(0)).toEqual(['clear 0,0 40x10', 'clear 0,0 40x10', 'draw 0 at 0']);
    stop();
    vi.advanceTimersByTime(1000);
    expect(ops).toEqual([]);
  });

  it('stops on its last frame after the loops the file asks for', () => {
    vi.useFakeTimers();
    const { ops } = play({ width: 20, height: 10, loops: 2, frames: [frame(0, 20), frame(0, 10)] });
    vi.advanceTimersByTime(10_000);
    expect(ops.filter((o) => o.startsWith('draw'))).toEqual(['draw 0 at 0', 'draw 1 at 0', 'draw 0 at 0', 'draw 1 at 0']);
  });

  it('draws nothing while the page is hidden and goes on where it was when shown again', () => {
    vi.useFakeTimers();
    let state = 'visible';
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => state as DocumentVisibilityState);
    const { ops, stop } = play({ width: 20, height: 10, loops: 0, frames: [frame(0, 20), frame(0, 10), frame(0, 5)] });
    expect(ops.splice(0).filter((o) => o.startsWith('draw'))).toEqual(['draw 0 at 0']);
    state = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    vi.advanceTimersByTime(10_000);
    expect(ops).toEqual([]);
    state = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    expect(ops.splice(0)).toEqual(['draw 1 at 0']);
    stop();
    state = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    state = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    vi.advanceTimersByTime(1000);
    expect(ops).toEqual([]);
  });
});

describe('holding the decoded frames', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('decodes once for the pictures showing it and lets the frames go once none does', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const fetched: string[] = [];
    const closed: number[] = [];
    vi.stubGlobal('fetch', vi.fn(async (url: string) => {
      fetched.push(url);
      return new Response(asset('benefit-water.webp'));
    }));
    let made = 0;
    vi.stubGlobal('createImageBitmap', vi.fn(async () => {
      const n = made++;
      return { close: () => closed.push(n) };
    }));
    const a = holdFrames('/w.webp');
    const b = holdFrames('/w.webp');
    const frames = await a.ready;
    expect(await b.ready).toBe(frames);
    expect([fetched, frames?.images.length]).toEqual([['/w.webp'], 16]);
    a.release();
    b.release();
    // Shown again at once (a preload handing over to the picture): nothing decoded again.
    const c = holdFrames('/w.webp');
    await vi.advanceTimersByTimeAsync(LINGER_MS * 2);
    expect([fetched.length, closed.length, heldFrames()]).toEqual([1, 0, ['/w.webp']]);
    c.release();
    c.release();
    await vi.advanceTimersByTimeAsync(LINGER_MS);
    expect([closed.length, heldFrames()]).toEqual([16, []]);
    await holdFrames('/w.webp').ready;
    expect(fetched).toHaveLength(2);
  });
});
