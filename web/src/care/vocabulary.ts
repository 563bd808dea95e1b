import type { AnimKind, CareType } from '../types';

export const CARE_TYPES: readonly CareType[] = ['water', 'eyes', 'movement'];
export const CARE_LABELS: Record<CareType, string> = { water: '喝水', eyes: '远眺', movement: '活动' };

export function careLabel(t: unknown): string {
  return typeof t === 'string' && t in CARE_LABELS ? CARE_LABELS[t as CareType] : '';
}

export function animKindOf(t: unknown): AnimKind {
  if (t === 'eyes') return 'gaze';
  if (t === 'movement') return 'movement';
  return 'water';
}

export type BenefitKind = 'water' | 'eyes' | 'movement';

export const BENEFIT_STEPS: Record<BenefitKind, { label: string; delay: number }[]> = {
  water: [
    { label: '润喉', delay: 0.35 },
    { label: '补水', delay: 1.25 },
    { label: '焕活', delay: 2.35 },
  ],
  eyes: [
    { label: '眼肌松开', delay: 0.35 },
    { label: '眼眸润泽', delay: 1.3 },
    { label: '舒适清亮', delay: 2.35 },
  ],
  movement: [
    { label: '紧绷松解', delay: 0.35 },
    { label: '肩背卸力', delay: 1.3 },
    { label: '身体轻快', delay: 2.35 },
  ],
};

export function benefitOfAnim(kind: AnimKind): BenefitKind {
  return kind === 'gaze' ? 'eyes' : kind;
}
