// The otter in the scene. A new art source is loaded in the background and crossfades
// in over 320 ms; under reduced motion it replaces the old one at once. A source that
// fails to load never becomes the picture (the touch zone would stay over an empty mat):
// a loop that fails gives way to the pose's still, and when that fails too the picture
// shown stays. Each picture is
// clipped to its figure, so that the loop's frames repaint only the otter. A loop is a strip
// of frames; the scene's clock (home/beat.ts) picks the frame through `--otter-x`.
import { useEffect, useRef, useState } from 'react';
import { assetUrl } from '../assets';
import { actorBox, figureClip, fitTransform, poseStrip, touchBox } from './poses';
import type { ScenePose } from './poses';

export const SWAP_MS = 320;

interface Shown {
  src: string;
  key: number;
  /** The pose whose art this is. */
  pose: ScenePose;
  /** A strip of the loop's frames rather than a still. */
  strip: boolean;
}

export function OtterActor({ pose, reduced, onTouch }: { pose: ScenePose; reduced: boolean; onTouch: (el: HTMLElement) => void }) {
  const art = poseStrip(pose, reduced);
  const src = assetUrl(art);
  const strip = art.endsWith('-strip.webp');
  const [current, setCurrent] = useState<Shown>({ src, key: 0, pose, strip });
  const [leaving, setLeaving] = useState<Shown | null>(null);
  const keyRef = useRef(0);
  const currentRef = useRef(current);
  currentRef.current = current;

  useEffect(() => {
    if (src === currentRef.current.src) return;
    if (reduced) {
      setLeaving(null);
      setCurrent({ src, key: ++keyRef.current, pose, strip });
      return;
    }
    let alive = true;
    let img: HTMLImageElement | null = null;
    const still = assetUrl(poseStrip(pose, true));
    const load = (url: string, isStrip: boolean) => {
      const next = new Image();
      img = next;
      const swap = () => {
        if (!alive) return;
        setLeaving(currentRef.current);
        setCurrent({ src: url, key: ++keyRef.current, pose, strip: isStrip });
      };
      next.onload = () => {
        if (typeof next.decode === 'function') next.decode().then(swap, swap);
        else swap();
      };
      next.onerror = () => {
        if (alive && isStrip && still && still !== currentRef.current.src) load(still, false);
      };
      next.src = url;
    };
    load(src, strip);
    return () => {
      alive = false;
      if (img) {
        img.onload = null;
        img.onerror = null;
      }
    };
    // The pose is read with its source: a pose change with the same source keeps the picture.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [src, reduced]);

  // The old picture goes once its fade is over, whatever changes meanwhile.
  useEffect(() => {
    if (!leaving) return;
    const timer = setTimeout(() => setLeaving(null), SWAP_MS);
    return () => clearTimeout(timer);
  }, [leaving]);

  // A loop that the web view could not draw (the first picture is shown without a preload)
  // gives way to the pose's still.
  const onCurrentError = () => {
    const shown = currentRef.current;
    if (!shown.strip) return;
    const still = assetUrl(poseStrip(shown.pose, true));
    if (still) setCurrent({ src: still, key: ++keyRef.current, pose: shown.pose, strip: false });
  };

  const box = actorBox();
  const touch = touchBox(pose);
  const transform = fitTransform(pose);
  return (
    <>
      <div
        className="scene-otter"
        data-pose={pose}
        style={{ left: `${box.left}%`, bottom: `${box.bottom}%`, height: `${box.height}%` }}
        aria-hidden="true"
      >
        {leaving && <Clipped key={leaving.key} shown={leaving} pose={pose} className="scene-otter-img is-leaving" transform={transform} />}
        <Clipped
          key={current.key}
          shown={current}
          pose={pose}
          className={leaving ? 'scene-otter-img is-entering' : 'scene-otter-img'}
          transform={transform}
          onError={onCurrentError}
        />
      </div>
      <button
        type="button"
        className="scene-otter-touch"
        aria-label="摸摸duz"
        style={{ left: `${touch.left}%`, bottom: `${touch.bottom}%`, height: `${touch.height}%`, aspectRatio: String(touch.aspect) }}
        onClick={(e) => onTouch(e.currentTarget)}
      />
    </>
  );
}

/** A picture in the actor's box, seen only through its figure's rectangle. */
function Clipped({
  shown,
  pose,
  className,
  transform,
  onError,
}: {
  shown: Shown;
  pose: ScenePose;
  className: string;
  transform: string;
  onError?: () => void;
}) {
  const c = figureClip(shown.pose, pose);
  return (
    <div className="scene-otter-clip" style={{ left: `${c.left}%`, top: `${c.top}%`, width: `${c.width}%`, height: `${c.height}%` }}>
      <img
        className={shown.strip ? `${className} is-strip` : className}
        src={shown.src || undefined}
        alt=""
        onError={onError}
        style={{
          left: `${(-c.left / c.width) * 100}%`,
          top: `${(-c.top / c.height) * 100}%`,
          width: `${(100 / c.width) * 100}%`,
          height: `${(100 / c.height) * 100}%`,
          transform,
        }}
      />
    </div>
  );
}
