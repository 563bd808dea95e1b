import type { CSSProperties } from 'react';
import { assetUrl } from '../assets';
import { AnimatedPicture } from '../ui/AnimatedPicture';
import { LOOP_SIZE, poseArt } from './poses';

/** A pose's picture: its loop played on a canvas (AnimatedPicture), or its still under reduced motion or without a loop. */
export function PosePicture({
  pose,
  reduced,
  className,
  style,
  onError,
  ...data
}: {
  pose: string;
  reduced: boolean;
  className?: string;
  style?: CSSProperties;
  onError?: () => void;
} & { [d: `data-${string}`]: string | undefined }) {
  const art = poseArt(pose, reduced);
  const src = assetUrl(art);
  if (art.endsWith('-loop.webp')) {
    return <AnimatedPicture className={className} src={src} width={LOOP_SIZE} height={LOOP_SIZE} style={style} onError={onError} {...data} />;
  }
  return <img className={className} src={src || undefined} alt="" draggable={false} style={style} onError={onError} {...data} />;
}
