// The banner and backdrop effects after a confirmed care action.
import { BenefitSteps, BenefitSticker } from './BenefitSticker';

export type CelebrationKind = 'water' | 'eyes' | 'movement' | 'combo';

export interface Celebration {
  key: number;
  kind: CelebrationKind;
  headline: string;
  detail: string;
  delta: number;
}

export const CELEBRATION_MS = 5200;

/** `raised`: drawn above the diary book, where a goal ticked there is celebrated. */
export function CelebrationView({ c, reduced, raised = false }: { c: Celebration; reduced: boolean; raised?: boolean }) {
  const effects =
    c.kind === 'water' ? ['ripple', 'ripple', 'ripple', 'mist', 'mist'] : c.kind === 'eyes' ? ['veil', 'ring', 'ring', 'leaf', 'leaf'] : ['breeze', 'breeze', 'breeze', 'glow'];
  return (
    <div className={raised ? 'scene-relief is-raised' : 'scene-relief'} aria-live="polite">
      <div className="scene-relief-fx" aria-hidden="true">
        {effects.map((fx, i) => (
          <i key={i} className={`scene-relief-${fx} is-${i}`} />
        ))}
      </div>
      <div className={reduced ? 'bb-banner bb-reduced' : 'bb-banner'} key={c.key}>
        {c.kind === 'combo' ? <span className="bb-seal is-large" aria-hidden="true">✓</span> : <BenefitSticker kind={c.kind} reduced={reduced} />}
        <div className="bb-text">
          <div className="bb-title">
            {c.kind !== 'combo' && <span className="bb-seal" aria-hidden="true">✓</span>}
            <strong className="bb-headline">{c.headline}</strong>
            {c.delta > 0 && <span className="bb-delta">+{c.delta} 活力</span>}
          </div>
          <div className="bb-detail">{c.detail}</div>
          {c.kind !== 'combo' && <BenefitSteps kind={c.kind} reduced={reduced} />}
        </div>
      </div>
    </div>
  );
}
