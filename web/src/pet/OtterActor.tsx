// The otter in the scene. A new picture is loaded in an element of its own that is not
// drawn until the picture has arrived whole and is decoded: WebKit can keep the blank of a
// large picture it painted half arrived, and the mat would stay empty. Then the new picture
// crossfades in over 320 ms, or replaces the old one at once under reduced motion. A source
// that fails to load never becomes the picture: a loop that fails gives way to the pose's
// still, and when that fails too the picture shown stays. Each picture is clipped to its
// figure, so that the loop's frames repaint only the otter. A loop is a strip of frames;
// the scene's clock (home/beat.ts) picks the frame through `--otter-x`.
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
  const keyRef = useRef(0);
  // Nothing is shown until the first picture has arrived.
  const [current, setCurrent] = useState<Shown | null>(null);
  const [incoming, setIncoming] = useState<Shown | null>(() => (src ? { src, key: ++keyRef.current, pose, strip } : null));
  const [leaving, setLeaving] = useState<Shown | null>(null);
  const currentRef = useRef(current);
  currentRef.current = current;
  const incomingRef = useRef(incoming);
  incomingRef.current = incoming;
  const reducedRef = useRef(reduced);
  reducedRef.current = reduced;

  useEffect(() => {
    if (src === (incomingRef.current?.src ?? currentRef.current?.src)) return;
    setIncoming(src === currentRef.current?.src || !src ? null : { src, key: ++keyRef.current, pose, strip });
    // The pose is read with its source: a pose change with the same source keeps the picture.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [src]);

  const arrived = (shown: Shown, el: HTMLImageElement) => {
    const take = () => {
      if (incomingRef.current?.key !== shown.key) return;
      setLeaving(reducedRef.current ? null : currentRef.current);
      setCurrent(shown);
      setIncoming(null);
    };
    if (typeof el.decode === 'function') el.decode().then(take, take);
    else take();
  };
  const failed = (shown: Shown) => {
    if (incomingRef.current?.key !== shown.key) return;
    const still = shown.strip ? assetUrl(poseStrip(shown.pose, true)) : '';
    setIncoming(still && still !== currentRef.current?.src ? { src: still, key: ++keyRef.current, pose: shown.pose, strip: false } : null);
  };

  // The old picture goes once its fade is over, whatever changes meanwhile.
  useEffect(() => {
    if (!leaving) return;
    const timer = setTimeout(() => setLeaving(null), SWAP_MS);
    return () => clearTimeout(timer);
  }, [leaving]);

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
        {current && (
          <Clipped
            key={current.key}
            shown={current}
            pose={pose}
            className={leaving ? 'scene-otter-img is-entering' : 'scene-otter-img'}
            transform={transform}
          />
        )}
        {incoming && (
          <Clipped
            key={incoming.key}
            shown={incoming}
            pose={pose}
            className="scene-otter-next"
            transform={transform}
            onLoad={(el) => arrived(incoming, el)}
            onError={() => failed(incoming)}
          />
        )}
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
  onLoad,
  onError,
}: {
  shown: Shown;
  pose: ScenePose;
  className: string;
  transform: string;
  onLoad?: (el: HTMLImageElement) => void;
  onError?: () => void;
}) {
  const c = figureClip(shown.pose, pose);
  return (
    <div className="scene-otter-clip" style={{ left: `${c.left}%`, top: `${c.top}%`, width: `${c.width}%`, height: `${c.height}%` }}>
      <img
        className={shown.strip ? `${className} is-strip` : className}
        src={shown.src || undefined}
        alt=""
        onLoad={onLoad && ((e) => onLoad(e.currentTarget))}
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
