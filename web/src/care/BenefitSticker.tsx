import { assetUrl } from '../assets';
import { AnimatedPicture } from '../ui/AnimatedPicture';
import { BENEFIT_STEPS } from './vocabulary';
import type { BenefitKind } from './vocabulary';

/** The animated benefit sticker, played from its first frame each time it shows (its still poster under reduced motion). */
export function BenefitSticker({ kind, reduced, className = '' }: { kind: BenefitKind; reduced: boolean; className?: string }) {
  const classes = `bb-sticker bb-sticker-${kind} ${className}`.trim();
  if (reduced) return <img className={classes} src={assetUrl(`benefit-${kind}-poster.webp`) || undefined} alt="" aria-hidden="true" />;
  return <AnimatedPicture className={classes} src={assetUrl(`benefit-${kind}.webp`)} width={260} height={260} />;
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
