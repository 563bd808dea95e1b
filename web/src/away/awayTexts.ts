import type { CareType, Snapshot } from '../types';

export type AwayAnswer = 'water' | 'movement' | 'rest' | 'both';

export interface AwayResolve {
  confirmed: boolean;
  types: CareType[];
  amountMl: number | null;
}

/** The cup size used for water answers: the setting rounded, 250 by default, within 100..800. */
export function cupOf(snap: Snapshot | null | undefined): number {
  const raw = snap?.settings?.care?.water?.cupMl;
  const n = typeof raw === 'number' && Number.isFinite(raw) ? Math.round(raw) : 250;
  return Math.min(800, Math.max(100, n));
}

export function awayResolveArgs(answer: AwayAnswer, cup: number): AwayResolve {
  switch (answer) {
    case 'water':
      return { confirmed: true, types: ['water'], amountMl: cup };
    case 'movement':
      return { confirmed: true, types: ['movement'], amountMl: null };
    case 'both':
      return { confirmed: true, types: ['water', 'movement'], amountMl: cup };
    default:
      return { confirmed: false, types: [], amountMl: null };
  }
}

export const AWAY_ANSWERS: { answer: Exclude<AwayAnswer, 'both'>; label: string; art: string }[] = [
  { answer: 'water', label: '💧 喝了水', art: 'glass.png' },
  { answer: 'movement', label: '🌿 走动了一下', art: 'icon-walk.png' },
  { answer: 'rest', label: '✨ 只是离开电脑', art: 'icon-leaf.png' },
];

export function isTravelling(snap: Snapshot | null | undefined): boolean {
  const status = snap?.travel?.active?.status;
  return status === 'away' || status === 'due';
}

/** "{m} 分钟", "{h} 小时 {m} 分钟" or "{h} 小时" for an away of at least a minute. */
export function awayDurationText(startMs: number, endMs: number): string {
  const ms = Math.max(60_000, endMs - startMs);
  const m = Math.max(1, Math.round(ms / 60_000));
  if (m < 60) return `${m} 分钟`;
  const h = Math.floor(m / 60);
  return m % 60 === 0 ? `${h} 小时` : `${h} 小时 ${m % 60} 分钟`;
}

export interface AwayTexts {
  speaker: string;
  line: string;
  sub: string;
  avatar: string;
  dialogLabel: string;
}

export function awayTexts(snap: Snapshot): AwayTexts {
  const away = snap.away;
  const duration = awayDurationText(away?.start ?? snap.now, away?.end ?? snap.now);
  if (isTravelling(snap)) {
    return {
      speaker: '离开归来便笺',
      line: `欢迎回来。刚才离开了约 ${duration}，如果有顺便喝水或走动，点一下记下来吧。`,
      sub: 'duz正在旅途中',
      avatar: 'prop-path-note.png',
      dialogLabel: '离开归来便笺',
    };
  }
  return {
    speaker: `${snap.settings?.nickname || '我的伙伴'}探出了小脑袋`,
    line: `你回来啦！刚才不在的 ${duration}里，我去垫子边打了个盹。你刚才是去接水还是走动了一下？`,
    sub: '点一下记下来，也可以直接关掉',
    avatar: 'otter-peek.png',
    dialogLabel: '你回来啦',
  };
}
