import { useEffect, useRef, useState } from 'react';
import type { CSSProperties } from 'react';
import { holdFrames, playFrames } from './animatedFrames';
import type { DecodedFrames } from './animatedFrames';

/**
 * An animated WebP picture, played from its first frame each time it shows. It is drawn on a
 * canvas from frames decoded for the show (animatedFrames.ts): an animated image element
 * would leave an image-decoder thread behind in the web engine for every show. The canvas
 * has the picture's size (`width` × `height`) from the start, so the layout does not move
 * when the frames arrive; until then it stays clear. When the frames cannot be had (a
 * failed fetch, no canvas images in this engine) the file is shown as an image.
 */
export function AnimatedPicture({
  src,
  width,
  height,
  className,
  style,
  onError,
  ...rest
}: {
  src: string;
  width: number;
  height: number;
  className?: string;
  style?: CSSProperties;
  /** The fallback image failed too. */
  onError?: () => void;
} & { [data: `data-${string}`]: string | undefined }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [frames, setFrames] = useState<{ url: string; decoded: DecodedFrames | null } | null>(null);
  const ready = frames?.url === src ? frames.decoded : undefined;

  useEffect(() => {
    if (!src) return;
    let alive = true;
    const hold = holdFrames(src);
    void hold.ready.then((decoded) => {
      if (alive) setFrames({ url: src, decoded });
    });
    return () => {
      alive = false;
      hold.release();
      setFrames(null);
    };
  }, [src]);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || !ready) return;
    return playFrames(canvas, ready);
  }, [ready]);

  if (ready === null) {
    return <img className={className} style={style} src={src || undefined} alt="" draggable={false} onError={onError} {...rest} />;
  }
  return <canvas className={className} style={style} ref={canvasRef} width={width} height={height} aria-hidden="true" {...rest} />;
}
