import { useEffect, useRef, useState } from 'react';
import { assetUrl } from '../assets';
import { loadSticker, playSticker } from './stickerFrames';
import type { DecodedSticker } from './stickerFrames';
import { BENEFIT_STEPS } from './vocabulary';
import type { BenefitKind } from './vocabulary';

/**
 * The animated benefit sticker, played from its first frame each time it shows. It is drawn
 * on a canvas from frames the page decodes once (stickerFrames.ts): an animated image
 * element would leave an image-decoder thread behind in the web engine for every show.
 * Until the frames are ready the canvas stays clear; when they cannot be had (a failed
 * fetch, no canvas images in this engine) the animated file is shown as an image.
 */
export function BenefitSticker({ kind, reduced, className = '' }: { kind: BenefitKind; reduced: boolean; className?: string }) {
  const animUrl = assetUrl(`benefit-${kind}.webp`);
  const posterUrl = assetUrl(`benefit-${kind}-poster.webp`);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [frames, setFrames] = useState<{ url: string; sticker: DecodedSticker | null } | null>(null);
  const ready = frames?.url === animUrl ? frames.sticker : undefined;

  useEffect(() => {
    if (reduced || !animUrl) return;
    let alive = true;
    void loadSticker(animUrl).then((sticker) => {
      if (alive) setFrames({ url: animUrl, sticker });
    });
    return () => {
      alive = false;
    };
  }, [animUrl, reduced]);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || !ready) return;
    return playSticker(canvas, ready);
  }, [ready]);

  const classes = `bb-sticker bb-sticker-${kind} ${className}`.trim();
  if (reduced || ready === null || !animUrl) {
    const src = reduced ? posterUrl : animUrl;
    return <img className={classes} src={src || undefined} alt="" aria-hidden="true" />;
  }
  return <canvas className={classes} ref={canvasRef} aria-hidden="true" />;
}

export function BenefitSteps({ kind, reduced }: { kind: BenefitKind; reduced: boolean }) {
  const steps = BENEFIT_STEPS[kind];
  return (
    <ol className={reduced ? 'bb-steps bb-reduced' : 'bb-steps'} aria-label={`身体正在：${steps.map((s) => s.label).join('、')}`}>
      {steps.map((s, i) => (
        <li key={s.label} className="bb-step" style={{ animationDelay: `${s.delay}s` }}>
          {i > 0 && <span className="bb-step-sep" aria-hidden="true">›</span>}
          {s.label}
        </li>
      ))}
    </ol>
  );
}
