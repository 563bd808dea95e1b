// The onboarding's draft: its defaults, its restore from page storage, and the settings
// each way of finishing a step saves. Pure apart from the storage helpers at the end.
import type { CareType, Settings } from '../types';
import { applyProfilePreset, PROFILE_PRESETS } from '../profiles/profiles';
import type { ProfileId } from '../profiles/profiles';
import { mendAiProvider } from '../ai/localAgents';
import type { AiSettings } from '../ai/localAgents';
import { readStorage, removeStorage, STORAGE_KEYS, writeStorage } from '../lib/storage';

export const DEFAULT_NICKNAME = '我的伙伴';
export const NICKNAME_LIMIT = 16;
export const CARE_TYPES: readonly CareType[] = ['water', 'eyes', 'movement'];
export const INTERVAL_CHOICES: Readonly<Record<CareType, readonly number[]>> = { water: [45, 60, 90], eyes: [20, 30, 45], movement: [45, 60, 90] };
export const CUP_CHOICES = [200, 250, 350] as const;
export type WorkMode = 'schedule' | 'unlimited' | 'manual';
export const WORK_MODES: readonly { id: WorkMode; label: string; desc: string }[] = [
  { id: 'schedule', label: '按作息计划', desc: '工作时段才轻轻提醒' },
  { id: 'unlimited', label: '全天陪伴', desc: '只要在电脑前都提醒' },
  { id: 'manual', label: '手动模式', desc: '由你决定何时开始' },
];

export interface CareDraft {
  enabled: boolean;
  intervalMin: number;
  cupMl: number;
  dailyMl: number;
}

export interface OnboardingDraft {
  step: 0 | 1 | 2;
  nickname: string;
  nameOpen: boolean;
  profile: ProfileId;
  care: Record<CareType, CareDraft>;
  workMode: WorkMode;
  launchAtLogin: boolean;
  tuned: boolean;
}

const DEFAULT_INTERVALS: Record<CareType, number> = { water: 60, eyes: 30, movement: 60 };

export function defaultCare(settings: Settings | null | undefined): Record<CareType, CareDraft> {
  const out = {} as Record<CareType, CareDraft>;
  for (const t of CARE_TYPES) {
    const daily = Number(settings?.care?.[t]?.dailyMl);
    out[t] = { enabled: true, intervalMin: DEFAULT_INTERVALS[t], cupMl: 250, dailyMl: daily > 0 ? daily : 1700 };
  }
  return out;
}

const isProfile = (v: unknown): v is ProfileId => PROFILE_PRESETS.some((p) => p.id === v);
const isWorkMode = (v: unknown): v is WorkMode => v === 'schedule' || v === 'unlimited' || v === 'manual';
const isStep = (v: unknown): v is 0 | 1 | 2 => v === 0 || v === 1 || v === 2;

export function defaultDraft(settings: Settings | null | undefined, replay: boolean): OnboardingDraft {
  const stored = settings?.nickname ?? '';
  const launch = (settings?.desktop as { launchAtLogin?: unknown } | undefined)?.launchAtLogin;
  return {
    step: 0,
    nickname: stored === DEFAULT_NICKNAME ? '' : stored,
    nameOpen: false,
    profile: isProfile(settings?.profile) ? settings.profile : 'office',
    care: defaultCare(settings),
    workMode: isWorkMode(settings?.work?.mode) ? settings.work.mode : 'schedule',
    launchAtLogin: replay && typeof launch === 'boolean' ? launch : true,
    tuned: false,
  };
}

function validCare(v: unknown): v is Record<CareType, CareDraft> {
  if (!v || typeof v !== 'object') return false;
  return CARE_TYPES.every((t) => {
    const c = (v as Record<string, unknown>)[t] as Partial<CareDraft> | undefined;
    return !!c && typeof c === 'object' && typeof c.intervalMin === 'number';
  });
}

/** The draft of a first run, from page storage; unreadable storage gives the defaults. */
export function restoreDraft(settings: Settings | null | undefined, draftText: string | null, stepText: string | null): OnboardingDraft {
  const base = defaultDraft(settings, false);
  if (draftText == null) {
    const step = Number(stepText);
    return { ...base, step: stepText != null && isStep(step) ? step : 0 };
  }
  let stored: Partial<OnboardingDraft>;
  try {
    const parsed = JSON.parse(draftText) as unknown;
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return base;
    stored = parsed as Partial<OnboardingDraft>;
  } catch {
    return base;
  }
  return {
    step: isStep(stored.step) ? stored.step : 0,
    nickname: typeof stored.nickname === 'string' ? stored.nickname : base.nickname,
    nameOpen: typeof stored.nameOpen === 'boolean' ? stored.nameOpen : base.nameOpen,
    profile: isProfile(stored.profile) ? stored.profile : base.profile,
    care: validCare(stored.care) ? stored.care : base.care,
    workMode: isWorkMode(stored.workMode) ? stored.workMode : base.workMode,
    launchAtLogin: typeof stored.launchAtLogin === 'boolean' ? stored.launchAtLogin : true,
    tuned: stored.tuned === true,
  };
}

export function loadDraft(settings: Settings | null | undefined): OnboardingDraft {
  return restoreDraft(settings, readStorage(STORAGE_KEYS.onboardingDraft), readStorage(STORAGE_KEYS.onboardingStep));
}
export function storeDraft(d: OnboardingDraft): void {
  writeStorage(STORAGE_KEYS.onboardingDraft, JSON.stringify(d));
  writeStorage(STORAGE_KEYS.onboardingStep, String(d.step));
}
export function clearDraft(): void {
  removeStorage(STORAGE_KEYS.onboardingDraft);
  removeStorage(STORAGE_KEYS.onboardingStep);
}

// ---------------------------------------------------------------------------------------
// Settings built by the steps

function withCare(s: Settings, care: Record<CareType, CareDraft>): Settings {
  const next: Settings = { ...s, care: { ...(s.care ?? {}) } };
  for (const t of CARE_TYPES) next.care![t] = { ...(s.care?.[t] ?? {}), ...care[t] };
  return next;
}

function finishRecord(s: Settings, f: { nickname: string; care?: Record<CareType, CareDraft>; workMode?: WorkMode; launchAtLogin?: boolean; ai?: AiSettings }): Settings {
  let next: Settings = structuredClone(s);
  if (f.care) next = withCare(next, f.care);
  next.nickname = f.nickname;
  if (f.workMode) next.work = { ...(next.work ?? {}), mode: f.workMode };
  if (f.launchAtLogin !== undefined) next.desktop = { ...(next.desktop ?? {}), launchAtLogin: f.launchAtLogin };
  // Every saved record carries the AI record with its provider mended.
  next.ai = (f.ai ? mendAiProvider(f.ai) : mendAiProvider(next.ai as AiSettings | undefined)) as Settings['ai'];
  return next;
}

const nameOr = (draft: OnboardingDraft, fallback: string) => draft.nickname.trim() || fallback;

/** Step 0's "跳过" on a first run. */
export function skipGreetingSettings(stored: Settings, draft: OnboardingDraft): Settings {
  return finishRecord(stored, {
    nickname: nameOr(draft, DEFAULT_NICKNAME),
    care: defaultCare(stored),
    workMode: draft.workMode,
    launchAtLogin: draft.launchAtLogin,
  });
}

export type EnterVariant = 'preset' | 'skip' | 'manual';

/** Step 1's ways into the meadow. */
export function enterSettings(stored: Settings, draft: OnboardingDraft, variant: EnterVariant): Settings {
  const base = variant === 'skip' ? stored : applyProfilePreset(stored, draft.profile);
  const next = finishRecord(base, {
    nickname: nameOr(draft, DEFAULT_NICKNAME),
    care: variant === 'skip' ? defaultCare(stored) : draft.care,
    workMode: variant === 'manual' ? 'manual' : draft.workMode,
    launchAtLogin: draft.launchAtLogin,
  });
  if (variant === 'manual') {
    next.privacy = { ...((next.privacy as object) ?? {}), detectionEnabled: false };
    next.notify = { ...(next.notify ?? {}), system: false };
  }
  return next;
}

/** Step 2's finish with the given AI record. */
export function finishWithAiSettings(stored: Settings, draft: OnboardingDraft, ai: AiSettings, replay: boolean): Settings {
  const nickname = draft.nickname.trim() || stored.nickname || DEFAULT_NICKNAME;
  if (replay && !draft.tuned) return finishRecord(stored, { nickname, ai });
  return finishRecord(applyProfilePreset(stored, draft.profile), {
    nickname,
    care: draft.tuned ? draft.care : defaultCare(stored),
    workMode: draft.workMode,
    launchAtLogin: draft.launchAtLogin,
    ai,
  });
}

export interface SettingsIssue {
  path: string;
  message: string;
}

/** What a save's issues mean: a stop with the first message, or go on (with the start-up note). */
export function judgeIssues(reply: unknown): { stop: string | null; launchIssue: boolean; others: SettingsIssue[] } {
  const list = Array.isArray(reply) ? (reply as SettingsIssue[]).filter((i) => i && typeof i.path === 'string') : [];
  const others = list.filter((i) => i.path !== 'desktop.launchAtLogin');
  return {
    stop: others.length > 0 ? others[0].message || '部分设置未保存，请重试' : null,
    launchIssue: list.length > others.length,
    others,
  };
}
