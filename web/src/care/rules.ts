// Rules of the care dialogs and quick capture, kept pure for the tests.
import type { CaptureProposal, CareType, Snapshot } from '../types';
import { CARE_LABELS } from './vocabulary';

export const COOLDOWN_MS: Record<CareType, number> = { water: 600_000, eyes: 600_000, movement: 900_000 };

/** Milliseconds until the kind's reward comes again; 0 when it was never confirmed. */
export function cooldownLeft(snap: Snapshot, kind: CareType, sceneClock: number): number {
  const last = snap.care?.items?.[kind]?.lastConfirmedAt;
  if (typeof last !== 'number' || !Number.isFinite(last)) return 0;
  const clock = Math.max(snap.now, sceneClock);
  return Math.max(0, COOLDOWN_MS[kind] - Math.max(0, clock - last));
}

export function cooldownText(ms: number): string {
  return `${Math.max(1, Math.ceil(ms / 60_000))} 分钟`;
}

const COOLDOWN_NOTES: Record<CareType, [string, string]> = {
  water: ['刚记过一杯水，现在仍可记下真实饮水', '不重复发放活力'],
  eyes: ['刚远眺过一次，现在仍可随时再望一会儿', '不重复加活力'],
  movement: ['刚活动过一次，现在仍可随时舒展并记录', '不重复加活力'],
};

/** The card's note while the reward waits: "（约 8 分钟内…）", the minutes joined to 内 without a space. */
export function cooldownNote(kind: CareType, ms: number): string {
  const [head, tail] = COOLDOWN_NOTES[kind];
  return `${head}（约 ${cooldownText(ms)}内${tail}）。`;
}

/** 150, the cup, 350 and 500 ml: distinct and ascending. */
export function cupChoices(cup: number): number[] {
  return [...new Set([150, cup, 350, 500])].sort((a, b) => a - b);
}

export function customAmountOk(v: number): boolean {
  return Number.isFinite(v) && v >= 50 && v <= 2000;
}

export const POSTURES: { text: string; posture: 'sit' | 'stand' }[] = [
  { text: '把耸起的肩膀慢慢沉下来，轻轻转两圈脖子', posture: 'sit' },
  { text: '后背离开椅背靠垫，挺直腰背深呼吸三次', posture: 'sit' },
  { text: '离开椅子站起来，在屋里溜达十来步', posture: 'stand' },
  { text: '双手交叉举过头顶，像猫一样伸个大懒腰', posture: 'stand' },
  { text: '起身走到窗边，顺便晃一晃酸胀的手腕', posture: 'stand' },
];

const rand36 = (n: number) => {
  let s = '';
  while (s.length < n) s += Math.random().toString(36).slice(2);
  return s.slice(0, n);
};

export function operationId(prefix: 'scene' | 'capture', now = Date.now()): string {
  return `${prefix}-${now}-${rand36(8)}`;
}

export function goalId(index: number, now = Date.now()): string {
  return `goal-${now}-${index}-${rand36(4)}`;
}

export function vitalityDelta(before: number | undefined, reply: Snapshot | null | undefined): number {
  const after = reply?.travel?.todayVitality;
  if (typeof after !== 'number' || !Number.isFinite(after)) return 0;
  return Math.max(0, after - (typeof before === 'number' && Number.isFinite(before) ? before : 0));
}

export const MOOD_LABELS: Record<string, string> = { low: '有点低', ok: '还行', good: '不错', great: '很好' };

export interface CaptureChoice {
  care: boolean;
  reflection: boolean;
  goals: boolean;
}

const hasAmount = (p: CaptureProposal) => typeof p.waterMl === 'number' && Number.isFinite(p.waterMl);

/** The kinds a proposal records: its known kinds, or water when it names only an amount. */
export function captureCareKinds(p: CaptureProposal): CareType[] {
  const kinds = (p.careTypes ?? []).filter((t) => Object.hasOwn(CARE_LABELS, t));
  return kinds.length === 0 && hasAmount(p) ? ['water'] : kinds;
}

/** The choices a proposal has something for: only these are offered, and all start ticked. */
export function captureDefaults(p: CaptureProposal): CaptureChoice {
  return {
    care: captureCareKinds(p).length > 0,
    reflection: !!p.reflectionText?.trim(),
    goals: (p.goals?.length ?? 0) > 0,
  };
}

export function captureCareLabel(p: CaptureProposal): string {
  const kinds = captureCareKinds(p);
  // The amount is named only where it is recorded: with water.
  const ml = kinds.includes('water') && hasAmount(p) ? ` · ${p.waterMl} mL` : '';
  return `记下照顾：${kinds.map((t) => CARE_LABELS[t]).join('、')}${ml}`;
}

export type CaptureStep =
  | { key: string; command: 'confirm_care'; args: { types: CareType[]; amountMl: number | null; operationId: string } }
  | { key: string; command: 'reflection_save'; args: { date: string; text: string; mood: string | null } }
  | { key: string; command: 'goal_add'; args: { id: string; text: string; scope: 'day' } };

export interface CaptureIds {
  operationId: string;
  goalIds: string[];
}

/** Ids made once per proposal so a retry repeats the same operations. */
export function captureIds(p: CaptureProposal, now = Date.now()): CaptureIds {
  return { operationId: operationId('capture', now), goalIds: (p.goals ?? []).map((_, i) => goalId(i, now)) };
}

/** The steps of an apply, in order; an empty list means nothing was ticked. */
export function capturePlan(p: CaptureProposal, choice: CaptureChoice, ids: CaptureIds, today: string): CaptureStep[] {
  const steps: CaptureStep[] = [];
  const types = choice.care ? captureCareKinds(p) : [];
  if (types.length) {
    const ml = types.includes('water') && hasAmount(p) ? p.waterMl! : null;
    steps.push({ key: 'care', command: 'confirm_care', args: { types: [...types], amountMl: ml, operationId: ids.operationId } });
  }
  if (choice.reflection && p.reflectionText?.trim()) {
    steps.push({ key: 'reflection', command: 'reflection_save', args: { date: today, text: p.reflectionText, mood: p.mood ?? null } });
  }
  if (choice.goals) {
    (p.goals ?? []).forEach((text, i) => {
      steps.push({ key: `goal-${i}`, command: 'goal_add', args: { id: ids.goalIds[i], text, scope: 'day' } });
    });
  }
  return steps;
}
