// Pure rules of the settings page: sections, the draft and its checks, issues, secrets,
// the tray status mirror and the overview's tile summaries.
import type { CareType, Settings, Snapshot } from '../types';
import { CARE_LABELS, CARE_TYPES } from '../care/vocabulary';
import { AI_DEFAULTS, aiWithDefaults } from '../ai/localAgents';
import type { AiSettings } from '../ai/localAgents';

export type SectionKey = 'overview' | 'reminders' | 'work' | 'ai' | 'privacy' | 'notify' | 'data' | 'access' | 'about';

export interface SectionInfo {
  key: SectionKey;
  label: string;
  icon: string;
}

export const SECTIONS: readonly SectionInfo[] = [
  { key: 'overview', label: '总览', icon: 'home' },
  { key: 'reminders', label: '提醒', icon: 'droplet' },
  { key: 'work', label: '工作时间', icon: 'clock' },
  { key: 'ai', label: 'AI 与理解', icon: 'star' },
  { key: 'privacy', label: '隐私', icon: 'shield' },
  { key: 'notify', label: '通知与声音', icon: 'bell' },
  { key: 'data', label: '本地数据', icon: 'folder' },
  { key: 'access', label: '辅助功能', icon: 'sun' },
  { key: 'about', label: '关于', icon: 'book' },
];

const EDITABLE: ReadonlySet<SectionKey> = new Set(['reminders', 'work', 'ai', 'privacy', 'notify', 'access']);

export function sectionOf(param: unknown): SectionKey {
  return SECTIONS.find((s) => s.key === param)?.key ?? 'overview';
}

export function isEditable(section: SectionKey): boolean {
  return EDITABLE.has(section);
}

/** The draft is a JSON round trip of the snapshot's settings. */
export function cloneSettings(s: Settings): Settings {
  return JSON.parse(JSON.stringify(s ?? {})) as Settings;
}

export function isDirty(section: SectionKey, draft: Settings | null, settings: Settings | undefined): boolean {
  if (!isEditable(section) || !draft) return false;
  return JSON.stringify(draft) !== JSON.stringify(settings ?? {});
}

export interface Issue {
  path: string;
  message: string;
}

const finiteIn = (v: unknown, lo: number, hi: number) => typeof v === 'number' && Number.isFinite(v) && v >= lo && v <= hi;

/** The page's own checks of the draft. */
export function localIssues(draft: Settings): Issue[] {
  const out: Issue[] = [];
  for (const t of CARE_TYPES) {
    const item = draft.care?.[t];
    if (!item) continue;
    const path = `care.${t}.intervalMin`;
    if (!finiteIn(item.intervalMin, 5, 240)) out.push({ path, message: '间隔需在 5—240 分钟之间' });
    else if ((item.intervalMin as number) % 5 !== 0) out.push({ path, message: '间隔需为 5 的倍数' });
  }
  if (!finiteIn(draft.guideSeconds, 5, 300)) out.push({ path: 'guideSeconds', message: '引导时长需在 5—300 秒之间' });
  const water = draft.care?.water;
  if (water) {
    if (!finiteIn(water.cupMl, 100, 800)) out.push({ path: 'care.water.cupMl', message: '杯子容量需在 100—800 毫升之间' });
    if (!finiteIn(water.dailyMl, 500, 5000)) out.push({ path: 'care.water.dailyMl', message: '每日饮水目标需在 500—5000 毫升之间' });
  }
  const volume = draft.notify?.volume;
  if (typeof volume === 'number' && (volume < 0 || volume > 100)) out.push({ path: 'notify.volume', message: '音量需在 0—100% 之间' });
  const ai = draft.ai as Record<string, unknown> | undefined;
  if (ai && !finiteIn(ai.timeoutSec, 5, 60)) out.push({ path: 'ai.timeoutSec', message: '请求超时需在 5—60 秒之间' });
  return out;
}

/** Issues from the last save replace local issues of the same path. */
export function mergeIssues(local: readonly Issue[], saved: readonly Issue[]): Issue[] {
  const savedPaths = new Set(saved.map((i) => i.path));
  return [...local.filter((i) => !savedPaths.has(i.path)), ...saved];
}

export function issueAt(issues: readonly Issue[], path: string): string | null {
  return issues.find((i) => i.path === path)?.message ?? null;
}

/** A reply of save_settings: a list of {path, message}; anything else counts as no list. */
export function readIssues(reply: unknown): Issue[] | null {
  if (!Array.isArray(reply)) return null;
  return reply
    .filter((i): i is Issue => !!i && typeof i === 'object' && typeof (i as Issue).path === 'string')
    .map((i) => ({ path: i.path, message: String(i.message ?? '') }));
}

// ---- numbers -------------------------------------------------------------------------

/** A number field's text as the draft keeps it: whole numbers only, NaN for nothing usable. */
export function wholeNumber(text: string): number {
  if (text.trim() === '') return NaN;
  const n = Number(text);
  return Number.isFinite(n) ? Math.round(n) : NaN;
}

// ---- secrets -------------------------------------------------------------------------

export const SECRET_MASK = '\u2022'.repeat(8);
export const SECRET_KEYS = ['apiKey', 'agentToken'] as const;

/** Typing into a field that shows the mask replaces the mask. */
export function typedSecret(previous: string, next: string): string {
  if (previous === SECRET_MASK) return next.replace(/\u2022/g, '');
  return next;
}

/** After a clean save a non-empty secret becomes the mask again, so no typed key stays in the page. */
export function remaskSecrets(draft: Settings): Settings {
  const ai = draft.ai as Record<string, unknown> | undefined;
  if (!ai) return draft;
  let changed = false;
  const next = { ...ai };
  for (const k of SECRET_KEYS) {
    if (typeof next[k] === 'string' && next[k] !== '' && next[k] !== SECRET_MASK) {
      next[k] = SECRET_MASK;
      changed = true;
    }
  }
  return changed ? { ...draft, ai: next as Settings['ai'] } : draft;
}

// ---- AI record -----------------------------------------------------------------------

export const AI_FEATURE_KEYS = ['travelStories', 'receiptInsights', 'restOffloadReply', 'memoryProfile', 'ambientCopy', 'quickCapture'] as const;
export type AiFeatureKey = (typeof AI_FEATURE_KEYS)[number];

/** The draft's AI record as the section edits it: every field present. */
export interface AiRecord {
  enabled: boolean;
  provider: string;
  tone: string;
  baseUrl: string;
  apiKey: string;
  model: string;
  ollamaUrl: string;
  ollamaModel: string;
  agentTransport: string;
  agentPreset: string;
  agentCommand: string;
  agentArgs: string;
  agentEndpoint: string;
  agentToken: string;
  timeoutSec: number;
  features: Record<AiFeatureKey, boolean>;
  [k: string]: unknown;
}

/** The draft's AI record over the defaults (with its features). */
export function aiOf(draft: Settings): AiRecord {
  return aiWithDefaults(draft.ai as AiSettings | undefined) as unknown as AiRecord;
}

/** Creates `ai` and `ai.features` on a draft copy from the defaults before a patch changes them. */
export function ensureAi(draft: Settings): AiRecord {
  if (!draft.ai) draft.ai = structuredClone(AI_DEFAULTS) as Settings['ai'];
  const ai = draft.ai as Record<string, unknown>;
  if (!ai.features || typeof ai.features !== 'object') ai.features = { ...AI_DEFAULTS.features };
  return ai as unknown as AiRecord;
}

// ---- tray status mirror and tile summaries -----------------------------------------

interface MirrorSnap {
  now?: number;
  runtime?: {
    paused?: boolean;
    meeting?: boolean;
    autoMeeting?: boolean;
    muteUntil?: number | null;
    snoozeUntil?: number | null;
    manualSessionStart?: number | null;
  } | null;
  travel?: { active?: unknown; home?: { city?: string | null } | null } | null;
  pet?: { life?: { activity?: string | null } | null } | null;
  settings?: Settings;
}

export function trayStatus(snap: Snapshot | MirrorSnap): string {
  const s = snap as MirrorSnap;
  const rt = s.runtime ?? {};
  const now = s.now ?? 0;
  if (rt.paused) return '🦦 歇着';
  if (rt.meeting || (s.settings?.notify?.meetingMute && rt.autoMeeting)) return '🎙️ 会议勿扰';
  if (typeof rt.muteUntil === 'number' && rt.muteUntil > now) return '🔕 今日静音';
  if (typeof rt.snoozeUntil === 'number' && rt.snoozeUntil > now) return '⏳ 稍后提醒';
  if (s.travel?.active) return '🦦 外出探险中';
  switch (s.pet?.life?.activity) {
    case 'read':
      return '🦦 看书';
    case 'gaze':
      return '🦦 远眺';
    case 'idle':
      return '🦦 发呆';
    case 'nap':
      return '🦦 打盹';
    default:
      return '🦦 在草地';
  }
}

export const PROVIDER_LABELS: Record<string, string> = {
  disabled: '未选择接入方式',
  openaiCompatible: '大模型 API',
  ollama: '本地 Ollama',
  localAgent: '本地 AI Agent',
};

const pad2 = (n: number) => String(n).padStart(2, '0');
export const hourText = (h: number) => `${pad2(h)}:00`;

/** The city the notify tile names: the trimmed user city, else the trip home's. */
export function knownCity(snap: Snapshot): string {
  const own = typeof snap.settings?.userCity === 'string' ? snap.settings.userCity.trim() : '';
  if (own) return own;
  const home = (snap as MirrorSnap).travel?.home?.city;
  return typeof home === 'string' ? home.trim() : '';
}

export function tileSummary(section: SectionKey, snap: Snapshot, themeName: (id: string) => string | null = () => null): string {
  const s = snap.settings ?? {};
  switch (section) {
    case 'reminders': {
      const on = CARE_TYPES.filter((t) => s.care?.[t]?.enabled);
      if (on.length === 0) return '全部关怀已关闭';
      const parts = on.map((t: CareType) => `${CARE_LABELS[t]} ${s.care?.[t]?.intervalMin} 分`);
      return `${parts.join(' · ')} · 水杯 ${s.care?.water?.cupMl} mL`;
    }
    case 'notify': {
      const showStatus = (s.desktop as Record<string, unknown> | undefined)?.trayShowStatus !== false;
      const city = knownCity(snap);
      const inApp = (s.notify as Record<string, unknown> | undefined)?.inApp;
      return `托盘${showStatus ? '显示状态' : '仅图标'}${city ? ` · 城市 ${city}` : ''} · 桌面提醒${inApp ? '开' : '关'}`;
    }
    case 'work': {
      const w = s.work ?? {};
      const head = w.mode === 'schedule' ? `按计划 · ${(w.days ?? []).length} 个工作日` : w.mode === 'unlimited' ? '不限时' : '手动';
      const cut = typeof w.dayCutoffHour === 'number' && w.dayCutoffHour > 0 ? ` · 凌晨 ${pad2(w.dayCutoffHour)}:00 日切` : '';
      return head + cut;
    }
    case 'ai': {
      const ai = s.ai as Record<string, unknown> | undefined;
      if (!ai?.enabled) return '未开启 · 推荐本地 Agent 免 Key 连接';
      const label = PROVIDER_LABELS[String(ai.provider)] ?? String(ai.provider ?? '');
      return `${label} · ${snap.ai?.ready ? '已就绪' : '参数待补全'}`;
    }
    case 'privacy':
      return (s.privacy as Record<string, unknown> | undefined)?.detectionEnabled === false ? '本地活动检测已关闭' : '本地活动检测已开启';
    case 'access': {
      const theme = s.desktop?.theme;
      const sky = theme === 'night' ? '夜晚' : theme === 'day' ? '白天' : '自动';
      const pick = String((s.desktop as Record<string, unknown> | undefined)?.receiptTheme ?? 'auto');
      const name = pick === 'auto' ? null : themeName(pick);
      return `字号 ${s.access?.fontScale ?? 100}% · 天色${sky} · 小票${name ?? '随内容触发'}`;
    }
    case 'data':
      return '导出备份、导入与删除';
    case 'about':
      return `版本 v${String((snap as Record<string, unknown>).appVersion ?? '')} · 使用帮助与反馈`;
    default:
      return '';
  }
}

export const TILE_TITLES: Partial<Record<SectionKey, string>> = {
  reminders: '提醒与杯子',
  notify: '托盘与通知',
  work: '工作时间与日切',
  ai: 'AI 与理解',
  privacy: '隐私与检测',
  access: '天色与辅助功能',
  data: '本地数据',
  about: '关于小家',
};

// ---- reminders ------------------------------------------------------------------------

/** Height of the water in the 76-unit cup drawing. */
export function cupFillHeight(cupMl: number): number {
  const c = Math.min(800, Math.max(100, Number.isFinite(cupMl) ? cupMl : 100));
  return Math.round(14 + 40 * ((c - 100) / 700));
}

/** Cups in the daily goal: max(1, round(daily / cup)) for a positive cup, else 0. */
export function cupsForGoal(dailyMl: number, cupMl: number): number {
  if (!(cupMl > 0) || !Number.isFinite(dailyMl)) return 0;
  return Math.max(1, Math.round(dailyMl / cupMl));
}

/** Weekday stamps Monday to Sunday with their values. */
export const WEEKDAYS: readonly { value: number; label: string }[] = [
  { value: 1, label: '周一' },
  { value: 2, label: '周二' },
  { value: 3, label: '周三' },
  { value: 4, label: '周四' },
  { value: 5, label: '周五' },
  { value: 6, label: '周六' },
  { value: 0, label: '周日' },
];

export function toggleDay(days: readonly number[] | undefined, value: number, on: boolean): number[] {
  const list = [...(days ?? [])];
  if (on) return list.includes(value) ? list : [...list, value];
  return list.filter((d) => d !== value);
}

// ---- notify ---------------------------------------------------------------------------

export const CORNERS = ['topLeft', 'topRight', 'bottomLeft', 'bottomRight'] as const;
export type Corner = (typeof CORNERS)[number];

/** Arrow keys on the corner board: up/down change the half, left/right the side. */
export function cornerAfterKey(corner: Corner, key: string): Corner | null {
  const top = corner.startsWith('top');
  const left = corner.endsWith('Left');
  if (key === 'ArrowUp' || key === 'ArrowDown') return `${top ? 'bottom' : 'top'}${left ? 'Left' : 'Right'}` as Corner;
  if (key === 'ArrowLeft' || key === 'ArrowRight') return `${top ? 'top' : 'bottom'}${left ? 'Right' : 'Left'}` as Corner;
  return null;
}

/** The quick city a typed city matches: trimmed, one trailing "市" removed. */
export function cityPebble(city: unknown): string {
  if (typeof city !== 'string') return '';
  const t = city.trim();
  return t.endsWith('市') ? t.slice(0, -1) : t;
}
