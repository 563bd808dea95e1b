import type { AnimKind, CarePrompt, Snapshot } from '../types';
import { dayKey } from '../lib/dates';
import { stringHash } from '../lib/hash';

export interface KindTexts {
  tag: string;
  invite: string;
  action: string;
  hint: (n: number) => string;
  hintLarge: (n: number) => string;
}

export const KIND_TEXTS: Record<AnimKind, KindTexts> = {
  water: {
    tag: '递来一杯温水',
    invite: '忙半天啦，陪我喝口温水？',
    action: '咕咚，我喝了水',
    hint: (cup) => `按杯量记下 ${cup} mL`,
    hintLarge: (cup) => `${cup} mL`,
  },
  gaze: {
    tag: '招手邀你远眺',
    invite: '眼睛累啦，陪我望望窗外？',
    action: '好呀，陪你望望窗外',
    hint: (s) => `远眺放松 ${s} 秒，让眼睛歇一歇`,
    hintLarge: (s) => `远眺 ${s} 秒`,
  },
  movement: {
    tag: '拉你伸伸懒腰',
    invite: '坐久啦，一起伸个懒腰吧？',
    action: '好呀，一起伸个懒腰',
    hint: (s) => `舒展肩颈 ${s} 秒，松松筋骨`,
    hintLarge: (s) => `舒展 ${s} 秒`,
  },
};

const CUE_LINES: Record<string, Partial<Record<AnimKind, string>>> = {
  post_meeting: {
    water: '刚讲完一阵话，先润润嗓子喝口水吧～',
    gaze: '长谈刚告一段落，让眼睛看远一点歇口气吧～',
    movement: '刚结束一轮沟通，顺手松松肩膀伸个懒腰吧～',
  },
  cpu_gap: {
    water: '正好趁这会儿小空档，端起杯子喝口水吧～',
    gaze: '手头正好有小空档，抬头望望远处歇歇眼吧～',
    movement: '趁这几十秒小空档，慢慢转转肩颈松一口气吧～',
  },
};

const HINT_LINES: Record<string, Partial<Record<AnimKind, string>>> = {
  seated_micro: {
    movement: '不方便起身也没关系，在座位上轻轻转转肩颈就好～',
    gaze: '对着小屏久了容易累，顺手望望远处歇二十秒吧～',
  },
  eyes_dim: { gaze: '天色暗下来啦，让眼睛离开亮屏缓一小会儿吧～' },
  breathe: {
    water: '刚切了不少事，先喝口温水慢半拍吧～',
    gaze: '脑子刚绷着转了阵子，看看远处让念头松一松吧～',
  },
};

/** The line that fits the moment (after a meeting, in a lull, a rest hint), or null. */
export function situationLine(prompt: CarePrompt | null | undefined, contextRestHint: string | null | undefined, kind: AnimKind): string | null {
  const cue = prompt?.timingCue;
  if (cue === 'post_meeting' || cue === 'cpu_gap') return CUE_LINES[cue][kind] ?? null;
  const hint = prompt?.restHint ?? contextRestHint;
  if (!hint) return null;
  return HINT_LINES[hint]?.[kind] ?? null;
}

/** Today's AI line for the kind, chosen by the display key; null when there is none to use. */
export function aiLine(snap: Snapshot, kind: AnimKind, key: string): string | null {
  const ai = snap.ai;
  const cache = ai?.ambientCache;
  if (!cache || ai?.ready !== true) return null;
  if (snap.settings?.ai?.features?.ambientCopy === false) return null;
  if (cache.date !== dayKey(snap.now, snap.settings?.work?.dayCutoffHour ?? 0)) return null;
  const lines = kind === 'water' ? cache.waterLines : kind === 'gaze' ? cache.eyesLines : cache.movementLines;
  if (!Array.isArray(lines) || lines.length === 0) return null;
  return lines[stringHash(key || kind) % lines.length] ?? null;
}

export function guideSecondsOf(snap: Snapshot): number {
  const raw = snap.settings?.guideSeconds;
  const n = typeof raw === 'number' && Number.isFinite(raw) ? Math.round(raw) : 20;
  return Math.min(300, Math.max(5, n));
}

const NOTE_KINDS = ['rhythm', 'gentle', 'evening', 'high_usage', 'catch_up_note'];

export function isNotePrompt(prompt: CarePrompt, travelling: boolean): boolean {
  if (travelling) return true;
  if (!prompt.types || prompt.types.length === 0) return true;
  if (prompt.message) return true;
  return (prompt.kinds ?? []).some((k) => NOTE_KINDS.includes(k));
}

export function isEveningPrompt(prompt: CarePrompt | null | undefined): boolean {
  return (prompt?.kinds ?? []).some((k) => k === 'evening' || k.startsWith('evening_'));
}

/** Remaining guide time as MM:SS. */
export function guideTimer(endsAt: number, clock: number): string {
  const s = Math.max(0, Math.ceil((endsAt - clock) / 1000));
  return `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;
}

export function guideProgress(endsAt: number, durationMs: number, clock: number): number {
  const pct = Math.round(((durationMs - Math.max(0, endsAt - clock)) / Math.max(1, durationMs)) * 100);
  return Math.min(100, Math.max(4, pct));
}

export function waterMeter(today: number, goal: number): number {
  return Math.min(100, Math.max(8, Math.round((today / Math.max(1, goal)) * 100)));
}

/** Error text of a guide action. */
export function guideErrorText(err: unknown, fallback: string): string {
  const text = typeof err === 'string' ? err : err instanceof Error ? err.message : '';
  if (text.includes('已有进行中的引导')) return '这轮引导还没收尾，等它结束或回去确认后再开始。';
  return text || fallback;
}

export function operationId(): string {
  try {
    if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  } catch {
    /* fall through */
  }
  return `cloud-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

export const ENTER_MS: Record<AnimKind, { land: number; bubble: number }> = {
  water: { land: 460, bubble: 600 },
  gaze: { land: 560, bubble: 700 },
  movement: { land: 680, bubble: 820 },
};
