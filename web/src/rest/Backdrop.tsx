// The rest room's painted backdrop (with its loop video when motion is welcome) and the
// otter seated in it. Each layer fits the painted frame to the window on its own.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { CSSProperties, RefObject } from 'react';
import { assetUrl } from '../assets';
import { SceneFallback } from './Fallbacks';
import type { SceneId } from './restRules';
import { coverFit, motionBox, seatOf, seatOtter } from './seat';
import type { Frame } from './seat';
import { POSES, poseArt } from '../pet/poses';
import { PosePicture } from '../pet/PosePicture';
import { nativeLoopPort, startLoopVideo } from './loopVideo';
import { releaseMedia } from '../media/release';
import { keepPlaying } from '../media/keepPlaying';
import type { LoopVideoSession, LoopVideoState } from './loopVideo';

/** The box's size, measured on mount and on every resize. */
export function useBoxSize(ref: RefObject<HTMLElement | null>): { w: number; h: number } {
  const [size, setSize] = useState({ w: 0, h: 0 });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => {
      const r = el.getBoundingClientRect();
      setSize((s) => (s.w === r.width && s.h === r.height ? s : { w: r.width, h: r.height }));
    };
    measure();
    const ro = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    window.addEventListener('resize', measure);
    return () => {
      ro?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [ref]);
  return size;
}

/** The system's reduced-motion preference, followed live. */
export function useSystemReducedMotion(): boolean {
  const media = '(prefers-reduced-motion: reduce)';
  const [reduced, setReduced] = useState(() => (typeof window !== 'undefined' && window.matchMedia ? window.matchMedia(media).matches : false));
  useEffect(() => {
    if (!window.matchMedia) return;
    const query = window.matchMedia(media);
    const on = () => setReduced(query.matches);
    on();
    query.addEventListener('change', on);
    return () => query.removeEventListener('change', on);
  }, []);
  return reduced;
}

// Asked once: every media element made registers with the desktop until it is collected.
let playsMp4: boolean | null = null;
const canPlayMp4 = () => (playsMp4 ??= !!document.createElement('video').canPlayType('video/mp4'));

/**
 * The loop video's bytes as a blob, while `url` is set. The desktop's media engine plays
 * only a few URL schemes, not the one the page's own files come from, so the page fetches
 * the file and hands the player the blob. A failed fetch counts as a video error.
 */
export function useLoopBlob(url: string, onError: () => void): Blob | null {
  const [blob, setBlob] = useState<{ url: string; bytes: Blob } | null>(null);
  const failed = useRef(onError);
  failed.current = onError;
  useEffect(() => {
    if (!url) return;
    // An engine without the media plugins to play it stalls the page on the first source it
    // is given: the painting stays.
    if (!canPlayMp4()) {
      failed.current();
      return;
    }
    let live = true;
    fetch(url)
      .then((r) => {
        if (!r.ok) throw new Error(`${r.status}`);
        return r.blob();
      })
      .then((b) => {
        if (live) setBlob({ url, bytes: b });
      })
      .catch(() => {
        if (live) failed.current();
      });
    return () => {
      live = false;
      setBlob(null);
    };
  }, [url]);
  return blob && blob.url === url ? blob.bytes : null;
}

// The page's loop-video elements let go and emptied, for the next scene or visit: the
// engine registers every media element it plays with the desktop (a session-bus connection
// each) until the element is collected, so a fresh element per scene kept one each.
const idleVideos: HTMLVideoElement[] = [];
const IDLE_VIDEOS_KEPT = 2;

function takeVideo(poster: string): HTMLVideoElement {
  const v = idleVideos.pop() ?? document.createElement('video');
  v.className = 'rest-video';
  v.muted = true;
  // Looped by the page (see playLoopVideo), not by the engine.
  v.loop = false;
  v.playsInline = true;
  v.autoplay = true;
  v.preload = 'auto';
  v.disablePictureInPicture = true;
  v.tabIndex = -1;
  v.setAttribute('aria-hidden', 'true');
  v.poster = poster;
  return v;
}

/**
 * Draws the video's current frame into `still` at the video's own size; false while the
 * video has no frame to give (nothing drawn: the video is opaque, so a corner stays clear).
 */
function drawStill(v: HTMLVideoElement, still: HTMLCanvasElement): boolean {
  if (!(v.videoWidth > 0) || !(v.videoHeight > 0)) return false;
  if (still.width !== v.videoWidth || still.height !== v.videoHeight) {
    still.width = v.videoWidth;
    still.height = v.videoHeight;
  }
  const ctx = still.getContext('2d');
  if (!ctx) return false;
  try {
    ctx.drawImage(v, 0, 0);
    return ctx.getImageData(0, 0, 1, 1).data[3] === 255;
  } catch {
    return false;
  }
}

/**
 * Plays the loop video from `bytes` in `slot` until the effect ends: paused while the page
 * is hidden; then taken out and let go once it has settled (release.ts), its blob's address
 * with it, and kept for the next. The slot shows only the part that moves; once a frame is
 * drawn into `still` (which lies around it) the frames are reported shown. The page starts each pass from the top itself: the
 * engine's own loop seeks from a thread of its own, which holds the player's state while
 * the frame before waits for the page's thread to draw it, so a pause or a release of the
 * page's at that moment stopped the page for good (seen in a backtrace of the stuck page
 * process); a seek from the page's thread lets the waiting frame go first.
 */
function playLoopVideo(slot: HTMLElement, still: HTMLCanvasElement, bytes: Blob, poster: string, onError: () => void, onFrames: (shown: boolean) => void): () => void {
  const v = takeVideo(poster);
  const src = URL.createObjectURL(bytes);
  const again = () => {
    v.currentTime = 0;
    if (!document.hidden) void v.play()?.catch(() => undefined);
  };
  // Tried as the video starts and, should its first frame not be drawable yet, as it plays.
  const playing = () => {
    if (!drawStill(v, still)) return;
    v.removeEventListener('playing', playing);
    v.removeEventListener('timeupdate', playing);
    onFrames(true);
  };
  v.addEventListener('error', onError);
  v.addEventListener('ended', again);
  v.addEventListener('playing', playing);
  v.addEventListener('timeupdate', playing);
  v.setAttribute('src', src);
  slot.appendChild(v);
  const sync = () => {
    if (document.hidden) v.pause();
    else void v.play()?.catch(() => undefined);
  };
  sync();
  document.addEventListener('visibilitychange', sync);
  // The engine may reach the end without an 'ended', or leave a play() refused.
  const unwatch = keepPlaying(v, { wanted: () => !document.hidden, fromTop: again });
  return () => {
    unwatch();
    document.removeEventListener('visibilitychange', sync);
    v.removeEventListener('error', onError);
    v.removeEventListener('ended', again);
    v.removeEventListener('playing', playing);
    v.removeEventListener('timeupdate', playing);
    onFrames(false);
    v.remove();
    // The still's pixels go with it.
    still.width = 0;
    still.height = 0;
    void releaseMedia(v, {
      then: () => {
        URL.revokeObjectURL(src);
        if (idleVideos.length < IDLE_VIDEOS_KEPT) idleVideos.push(v);
      },
    });
  };
}

/** The frame in the window's CSS pixels: the box's place plus the frame's place in it. */
function inWindow(box: HTMLElement | null, f: Frame): Frame {
  const r = box?.getBoundingClientRect();
  return { left: (r?.left ?? 0) + f.left, top: (r?.top ?? 0) + f.top, width: f.width, height: f.height };
}

const frameStyle = (f: Frame) => ({ left: `${f.left}px`, top: `${f.top}px`, width: `${f.width}px`, height: `${f.height}px` });

/** The slot around the scene's moving part, the video in it lying over the whole frame. */
function slotStyle(frame: Frame, scene: SceneId): CSSProperties {
  const box = motionBox(frame, scene);
  return {
    ...frameStyle(box),
    '--video-left': `${-box.left}px`,
    '--video-top': `${-box.top}px`,
    '--video-width': `${frame.width}px`,
    '--video-height': `${frame.height}px`,
  } as CSSProperties;
}

/**
 * The still shows only around the moving part: under the video it is covered, yet without
 * compositing it was drawn again beneath every frame of the video (fire's moving part is
 * nearly the whole frame). The hole is a pixel short of the slot on each side, so no seam
 * opens along its edge.
 */
function stillStyle(frame: Frame, scene: SceneId): CSSProperties {
  const box = motionBox(frame, scene);
  const { width: w, height: h } = frame;
  const l = Math.min(box.left + 1, w);
  const t = Math.min(box.top + 1, h);
  const r = Math.max(l, box.left + box.width - 1);
  const b = Math.max(t, box.top + box.height - 1);
  const px = (x: number, y: number) => `${x}px ${y}px`;
  const ring = [px(0, 0), px(w, 0), px(w, h), px(0, h), px(0, 0)];
  const hole = [px(l, t), px(l, b), px(r, b), px(r, t), px(l, t)];
  return { clipPath: `polygon(evenodd, ${[...ring, ...hole].join(', ')})` };
}

// The room renders again with every snapshot (once a second); the picture layers keep
// their props, so they are skipped.
export const Backdrop = memo(function Backdrop({ scene, animate }: { scene: SceneId; animate: boolean }) {
  const boxRef = useRef<HTMLDivElement>(null);
  const videoSlot = useRef<HTMLDivElement>(null);
  const videoStill = useRef<HTMLCanvasElement>(null);
  // Once the video's frames show (the moving part, and a still of the video around it),
  // the painting under them is not drawn: every frame of the video drew the painting
  // again beneath it (the page paints without compositing).
  const [videoFrames, setVideoFrames] = useState(false);
  const size = useBoxSize(boxRef);
  const systemReduced = useSystemReducedMotion();
  const [failedPainting, setFailedPainting] = useState<string | null>(null);
  const [failedVideo, setFailedVideo] = useState<string | null>(null);
  const painting = assetUrl(`scene-${scene}.webp`);
  const video = assetUrl(`rest-${scene}-loop.mp4`);
  const wantVideo = animate && !systemReduced && !!video && failedVideo !== scene;
  // In the desktop program the video is drawn under the page when the desktop can; the
  // page plays it itself only where the desktop says it cannot.
  const port = useMemo(() => nativeLoopPort(), []);
  const [loop, setLoop] = useState<{ scene: SceneId; state: LoopVideoState } | null>(null);
  const loopState = loop && loop.scene === scene ? loop.state : null;
  const byDesktop = !!port && loopState !== 'page';
  const videoBytes = useLoopBlob(wantVideo && !byDesktop ? video : '', () => setFailedVideo(scene));
  const showVideo = wantVideo && !byDesktop && !!videoBytes;
  const frame = coverFit(size.w, size.h, { seat: seatOf(scene) });
  const hasFrame = frame.width > 0 && frame.height > 0;
  const paintingOk = !!painting && failedPainting !== scene;
  const session = useRef<LoopVideoSession | null>(null);
  const frameNow = useRef(frame);
  frameNow.current = frame;
  const through = wantVideo && paintingOk && loopState === 'playing';

  useEffect(() => {
    if (!port || !wantVideo || !hasFrame || !paintingOk) return;
    const s = startLoopVideo(port, scene, inWindow(boxRef.current, frameNow.current), (state) => {
      setLoop({ scene, state });
      if (state === 'failed') setFailedVideo(scene);
    });
    session.current = s;
    return () => {
      s.stop();
      session.current = null;
      setLoop(null);
    };
  }, [port, wantVideo, hasFrame, paintingOk, scene]);

  useEffect(() => {
    session.current?.move(inWindow(boxRef.current, frame));
  }, [frame.left, frame.top, frame.width, frame.height]); // eslint-disable-line react-hooks/exhaustive-deps

  // While the desktop's frames show, the page is clear wherever they lie.
  useEffect(() => {
    if (!through) return;
    const root = document.documentElement;
    root.setAttribute('data-native-video', '');
    return () => root.removeAttribute('data-native-video');
  }, [through]);

  // One that goes (the room left, another scene) lets its media player go once settled:
  // a removed element keeps it until it is collected.
  useEffect(() => {
    const slot = videoSlot.current;
    const still = videoStill.current;
    if (!showVideo || !videoBytes || !slot || !still) return;
    return playLoopVideo(slot, still, videoBytes, painting, () => setFailedVideo(scene), setVideoFrames);
  }, [showVideo, videoBytes, scene]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!painting || failedPainting === scene) {
    return (
      <div className="rest-backdrop is-fallback" ref={boxRef} data-scene={scene}>
        <SceneFallback scene={scene} />
      </div>
    );
  }
  return (
    <div className={through ? 'rest-backdrop is-native-video' : 'rest-backdrop'} ref={boxRef} data-scene={scene}>
      <div className={showVideo && videoFrames ? 'rest-backdrop-frame has-video-frames' : 'rest-backdrop-frame'} style={frameStyle(frame)}>
        <img className="rest-painting" src={painting} alt="" draggable={false} onError={() => setFailedPainting(scene)} />
        {showVideo && <canvas key={`still-${scene}`} className="rest-video-still" ref={videoStill} style={stillStyle(frame, scene)} aria-hidden="true" />}
        {showVideo && <div key={scene} className="rest-video-slot" ref={videoSlot} style={slotStyle(frame, scene)} />}
      </div>
    </div>
  );
});

// The otter's soft shadow, painted once into a canvas below it from the pose's still. A CSS
// drop-shadow on the otter is blurred again for every frame of the video behind it and of
// its own loop (WebKit paints without compositing here).
const SHADOW = { dy: 8, blur: 14, color: 'rgba(52, 34, 18, 0.24)' };
// Room around the otter's box for the offset and three deviations of the blur (half of it).
const SHADOW_PAD = 32;

function OtterShadow({ src, left, top, size }: { src: string; left: number; top: number; size: number }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = ref.current;
    if (!canvas || !(size > 0)) return;
    let live = true;
    const img = new Image();
    img.onload = () => {
      if (!live) return;
      const dpr = window.devicePixelRatio || 1;
      const box = Math.round((size + 2 * SHADOW_PAD) * dpr);
      canvas.width = box;
      canvas.height = box;
      const ctx = canvas.getContext('2d');
      if (!ctx) return;
      // The otter itself lands beside the canvas; only its shadow falls inside. Shadow
      // offsets and blur are in canvas pixels, whatever the transform.
      const away = box + 16;
      ctx.shadowColor = SHADOW.color;
      ctx.shadowBlur = SHADOW.blur * dpr;
      ctx.shadowOffsetX = away;
      ctx.shadowOffsetY = SHADOW.dy * dpr;
      ctx.drawImage(img, SHADOW_PAD * dpr - away, SHADOW_PAD * dpr, size * dpr, size * dpr);
    };
    img.onerror = () => {
      if (live) canvas.getContext('2d')?.clearRect(0, 0, canvas.width, canvas.height);
    };
    img.src = src;
    return () => {
      live = false;
      img.onload = null;
      img.onerror = null;
    };
  }, [src, size]);
  const box = size + 2 * SHADOW_PAD;
  return (
    <canvas
      ref={ref}
      className="rest-otter-shadow"
      aria-hidden="true"
      style={{ left: `${left - SHADOW_PAD}px`, top: `${top - SHADOW_PAD}px`, width: `${box}px`, height: `${box}px` }}
    />
  );
}

export const SeatedOtterLayer = memo(function SeatedOtterLayer({ scene, pose, reduced, onTouch }: { scene: SceneId; pose: 'nap' | 'read'; reduced: boolean; onTouch?: () => void }) {
  const boxRef = useRef<HTMLDivElement>(null);
  const size = useBoxSize(boxRef);
  const [failedPose, setFailedPose] = useState<string | null>(null);
  const seat = seatOf(scene);
  // The frame takes the painting's placement, the very wide case included, so the otter stays on its seat.
  const frame = coverFit(size.w, size.h, { seat });
  const placed = seatOtter(frame, seat, pose, POSES[pose].bounds);
  const art = assetUrl(poseArt(pose, reduced));
  const shadowArt = assetUrl(poseArt(pose, true));

  useEffect(() => setFailedPose(null), [pose]);
  const otterStyle = { left: `${placed.image.left}px`, top: `${placed.image.top}px`, width: `${placed.image.size}px`, height: `${placed.image.size}px` };

  return (
    <div className="rest-otter-layer" ref={boxRef}>
      <div className="rest-otter-frame" style={frameStyle(frame)}>
        {art && failedPose !== pose && (
          <>
            {shadowArt && <OtterShadow src={shadowArt} left={placed.image.left} top={placed.image.top} size={placed.image.size} />}
            <PosePicture className="rest-otter" pose={pose} reduced={reduced} data-pose={pose} style={otterStyle} onError={() => setFailedPose(pose)} />
          </>
        )}
        {onTouch && (
          <button
            type="button"
            className="rest-otter-touch"
            aria-label={pose === 'nap' ? '轻轻摸摸打盹的duz，换坐姿看书' : '轻轻摸摸看书的duz，让它蜷着打盹'}
            style={{ left: `${placed.touch.left}px`, top: `${placed.touch.top}px`, width: `${placed.touch.width}px`, height: `${placed.touch.height}px` }}
            onClick={(e) => {
              e.stopPropagation();
              onTouch();
            }}
          />
        )}
      </div>
    </div>
  );
});

export function SceneThumb({ scene }: { scene: SceneId }) {
  const [failed, setFailed] = useState(false);
  const src = assetUrl(`thumb-${scene}.webp`);
  if (!src || failed) return <SceneFallback scene={scene} className="rest-thumb" />;
  return <img className="rest-thumb" src={src} alt="" onError={() => setFailed(true)} />;
}
