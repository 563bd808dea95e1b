import { useEffect, useState } from 'react';
import { assetUrl } from '../assets';
import { BENEFIT_STEPS } from './vocabulary';
import type { BenefitKind } from './vocabulary';

/**
 * The animated benefit sticker. The animation is fetched as a blob and shown through an
 * object URL so it starts from its first frame each time; the asset URL stands in until
 * the blob arrives or when the fetch fails.
 */
export function BenefitSticker({ kind, reduced, className = '' }: { kind: BenefitKind; reduced: boolean; className?: string }) {
  const animUrl = assetUrl(`benefit-${kind}.webp`);
  const posterUrl = assetUrl(`benefit-${kind}-poster.webp`);
  const [objectUrl, setObjectUrl] = useState<string | null>(null);

  useEffect(() => {
    setObjectUrl(null);
    if (reduced || !animUrl) return;
    let alive = true;
    let made: string | null = null;
    fetch(animUrl)
      .then((r) => (r.ok ? r.blob() : Promise.reject(new Error(String(r.status)))))
      .then((blob) => {
        if (!alive) return;
        made = URL.createObjectURL(blob);
        setObjectUrl(made);
      })
      .catch(() => undefined);
    return () => {
      alive = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [animUrl, reduced]);

  const src = reduced ? posterUrl : objectUrl ?? animUrl;
  return <img className={`bb-sticker bb-sticker-${kind} ${className}`.trim()} src={src || undefined} alt="" aria-hidden="true" />;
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
