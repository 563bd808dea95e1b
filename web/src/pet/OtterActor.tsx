// The otter in the scene. A new art source is loaded in the background and crossfades
// in over 320 ms; under reduced motion it replaces the old one at once.
import { useEffect, useRef, useState } from 'react';
import { assetUrl } from '../assets';
import { actorBox, fitTransform, poseArt, touchBox } from './poses';
import type { ScenePose } from './poses';

export const SWAP_MS = 320;

interface Shown {
  src: string;
  key: number;
}

export function OtterActor({ pose, reduced, onTouch }: { pose: ScenePose; reduced: boolean; onTouch: (el: HTMLElement) => void }) {
  const src = assetUrl(poseArt(pose, reduced));
  const [current, setCurrent] = useState<Shown>({ src, key: 0 });
  const [leaving, setLeaving] = useState<Shown | null>(null);
  const keyRef = useRef(0);
  const currentRef = useRef(current);
  currentRef.current = current;

  useEffect(() => {
    if (src === currentRef.current.src) return;
    if (reduced) {
      setLeaving(null);
      setCurrent({ src, key: ++keyRef.current });
      return;
    }
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const swap = () => {
      if (!alive) return;
      setLeaving(currentRef.current);
      setCurrent({ src, key: ++keyRef.current });
      timer = setTimeout(() => alive && setLeaving(null), SWAP_MS);
    };
    const img = new Image();
    img.onload = () => {
      if (typeof img.decode === 'function') img.decode().then(swap, swap);
      else swap();
    };
    img.onerror = swap;
    img.src = src;
    return () => {
      alive = false;
      img.onload = null;
      img.onerror = null;
      if (timer) clearTimeout(timer);
    };
  }, [src, reduced]);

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
        {leaving && <img key={leaving.key} className="scene-otter-img is-leaving" src={leaving.src || undefined} alt="" style={{ transform }} />}
        <img key={current.key} className={leaving ? 'scene-otter-img is-entering' : 'scene-otter-img'} src={current.src || undefined} alt="" style={{ transform }} />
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
