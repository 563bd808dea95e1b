// Pure rules of the diary book: record lines, nudges, source labels, times, letters,
// coasters, paging and the book's route parameters. No React, no clock: "now" is passed in.
import type { CareEvent, CareType, GoalNudge, JourneyRecord, Mood, Settings } from '../types';
import { CARE_TYPES } from '../care/vocabulary';
import { formatKeyMonthDay } from '../lib/dates';

export type BookPage = 'home' | 'weekly' | 'collection' | 'records';

export const MOODS: readonly { value: Mood; label: string }[] = [
  { value: 'low', label: '有点低' },
  { value: 'ok', label: '还行' },
  { value: 'good', label: '不错' },
  { value: 'great', label: '很好' },
];

export function moodLabel(mood: unknown): string {
  return MOODS.find((m) => m.value === mood)?.label ?? '';
}

export const KIND_NAMES: Record<CareType, string> = { water: '喝水', eyes: '远眺', movement: '活动' };

/** The record's care types in display order, unknown names dropped, each once. */
export function typesOf(e: { types?: readonly unknown[] | null }): CareType[] {
  const t = e.types ?? [];
  return CARE_TYPES.filter((c) => t.includes(c));
}

// ---- Settings read the way the scene reads them ----

function roundedOr(v: unknown, fallback: number): number {
  const n = typeof v === 'number' && Number.isFinite(v) ? Math.round(v) : 0;
  return n === 0 ? fallback : n;
}

export function cupSize(settings: Settings | undefined): number {
  return Math.min(800, Math.max(100, roundedOr(settings?.care?.water?.cupMl, 250)));
}

export function dailyGoal(settings: Settings | undefined): number {
  return Math.min(5000, Math.max(500, roundedOr(settings?.care?.water?.dailyMl, 1700)));
}

export function cutoffHour(settings: Settings | undefined): number {
  const h = settings?.work?.dayCutoffHour;
  return typeof h === 'number' && Number.isFinite(h) ? h : 0;
}

/** Whether the local hour of now is at or past the off-work hour; hours before the day cutoff belong to the evening before. */
export function offworkReached(now: number, settings: Settings | undefined): boolean {
  const raw = settings?.work?.offworkHour;
  const off = Math.min(23, Math.max(0, typeof raw === 'number' && Number.isFinite(raw) ? Math.round(raw) : 18));
  const cut = Math.min(6, Math.max(0, Math.round(cutoffHour(settings))));
  const lift = (h: number) => (h < cut ? h + 24 : h);
  return lift(new Date(now).getHours()) >= lift(off);
}

// ---- Day spread ----

/** What the user did, as one diary line. */
export function recordLine(e: Pick<CareEvent, 'types' | 'amountMl' | 'note'>): string {
  const types = typesOf(e);
  if (types.length === 0) return '离开电脑，给自己留了一小段空白';
  const parts = types.map((t) => {
    if (t === 'water') return e.amountMl != null && e.amountMl > 0 ? `喝了一杯 ${e.amountMl} ml 温水` : '端起杯子润了润嗓子';
    if (t === 'eyes') return '往窗外远处望了一会儿';
    return '起身伸展了肩颈';
  });
  const text = parts.join('，还');
  return e.note ? `${text}（${e.note}）` : text;
}

export type StampIcon = CareType | 'rest';

/** Stamp of a diary line: water wins, then eyes, then movement, else the rest icon. */
export function recordStamp(e: Pick<CareEvent, 'types'>): StampIcon {
  return typesOf(e)[0] ?? 'rest';
}

const NUDGE_TODAY = [
  (t: string, w: string) => `你${w}写下「${t}」，还没做也没关系，我一直替你记着。`,
  (t: string, w: string) => `「${t}」是你${w}想做的事，想到了就顺手做一下吧。`,
  (t: string) => `那件「${t}」还在等你，不用急，挑个顺手的时候就好。`,
  (t: string) => `「${t}」我一直没忘，等你哪天有空，我们一起把它做掉。`,
];
const NUDGE_PAST = [
  (t: string) => `「${t}」还留着，没做也没关系，我一直替你记着。`,
  (t: string) => `那件「${t}」还在等你，不用急，挑个顺手的时候就好。`,
  (t: string) => `我还记着你想做的「${t}」，哪天有空我们把它做掉。`,
  (t: string) => `「${t}」先放在这儿，你什么时候想起来了都算数。`,
];

/** The otter's nudge for the goal at position i of the list. */
export function nudgeLine(n: Pick<GoalNudge, 'text' | 'scope' | 'daysPast'>, i: number): string {
  const v = Math.abs(Math.trunc(i)) % 4;
  if ((n.daysPast ?? 0) > 0) return NUDGE_PAST[v](n.text);
  return NUDGE_TODAY[v](n.text, n.scope === 'week' ? '这周' : '今天');
}

/** "刚刚", "{m} 分", "{h} 小时", "{d} 天" since the last record of a care type. */
export function timeSince(item: { recorded?: boolean; elapsedMs?: number } | undefined | null): string {
  if (!item?.recorded) return '暂无记录';
  const m = Math.floor(Math.max(0, item.elapsedMs ?? 0) / 60_000);
  if (m < 1) return '刚刚';
  if (m < 60) return `${m} 分`;
  if (m < 1440) return `${Math.floor(m / 60)} 小时`;
  return `${Math.floor(m / 1440)} 天`;
}

const WEEKDAYS = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'];

/** "{Y} 年 {M} 月 {D} 日 · {weekday}" of a day key; a key that is not three numbers shows as its short date. */
export function dayTitle(key: string): string {
  const parts = key.split('-');
  const nums = parts.map((p) => (/^\d+$/.test(p) ? Number(p) : NaN));
  if (parts.length !== 3 || nums.some((n) => !Number.isFinite(n))) return formatKeyMonthDay(key);
  const [y, m, d] = nums;
  const weekday = WEEKDAYS[new Date(y, m - 1, d).getDay()];
  return `${y} 年 ${m} 月 ${d} 日 · ${weekday}`;
}

/** The index shown of a stack of n (the counter reads index + 1). */
export function stackIndex(index: number, n: number): number {
  return n > 0 ? ((index % n) + n) % n : 0;
}

export function receiptNo(no: number): string {
  return String(Math.max(0, Math.trunc(no))).padStart(4, '0');
}

// ---- Weekly page ----

/** Filled percent of a day's water bar. */
export function waterBarPercent(ml: number, goal: number): number {
  return Math.max(ml > 0 ? 8 : 0, Math.min(100, Math.round((ml / Math.max(1, goal)) * 100)));
}

/** Label of the i-th returned day: 周一 … 周日, then the short date. */
export function weekBarLabel(i: number, date: string): string {
  const names = ['周一', '周二', '周三', '周四', '周五', '周六', '周日'];
  return i < 7 ? names[i] : formatKeyMonthDay(date);
}

export function newGoalId(now: number, random: () => number = Math.random): string {
  return `goal-${now}-${random().toString(36).slice(2, 10) || '0'}`;
}

// ---- Records sheet ----

export const RECORDS_PAGE_SIZE = 60;

export function kindTitle(types: readonly unknown[] | null | undefined): string {
  const t = typesOf({ types });
  return t.length === 0 ? '离开屏幕歇了一会' : t.map((k) => KIND_NAMES[k]).join(' · ');
}

export function sourceLabel(e: Pick<CareEvent, 'source' | 'confirmedByUser' | 'confirmation'>): string {
  if (e.source === 'import') return '导入';
  if (!e.confirmedByUser) return e.source === 'systemInferred' ? '系统检测 · 待确认' : '待确认';
  if (e.source === 'systemInferred') return e.confirmation === 'away' ? '系统检测 · 离开后确认' : '系统检测 · 用户补充确认';
  if (e.confirmation === 'guide') return '引导后确认';
  if (e.confirmation === 'away') return '离开后确认';
  return '手动记录';
}

/** The names a revision once had: "喝水、远眺", or "仅离开". */
export function revisionKinds(types: readonly unknown[] | null | undefined): string {
  const t = typesOf({ types });
  return t.length === 0 ? '仅离开' : t.map((k) => KIND_NAMES[k]).join('、');
}

/** Cup coasters of the back-fill panel: 150, the cup, 350 and 500, each once, ascending. */
export function coasters(cup: number): { ml: number; label: string }[] {
  return [...new Set([150, cup, 350, 500])]
    .sort((a, b) => a - b)
    .map((ml) => ({ ml, label: ml === cup ? `我的杯 ${ml}ml` : `${ml} ml` }));
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** Local "YYYY-MM-DDTHH:mm" of a time, as a date-time field holds it. */
export function toLocalInput(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}T${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

/** A field's local date-time text back to epoch ms, NaN when it is not a real date. */
export function parseLocalInput(text: string): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(text.trim());
  if (!m) return NaN;
  const [y, mo, d, h, mi, s] = m.slice(1).map((v) => Number(v ?? 0));
  const date = new Date(y, mo - 1, d, h, mi, s);
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d || h > 23 || mi > 59) return NaN;
  return date.getTime();
}

export const QUICK_TIMES: readonly { label: string; minutes: number }[] = [
  { label: '刚才 (5分钟前)', minutes: 5 },
  { label: '半小时前', minutes: 30 },
  { label: '一小时前', minutes: 60 },
  { label: '两小时前', minutes: 120 },
];

/** An amount field's text as the command takes it: a number, or null when empty or unused. */
export function amountArg(useWater: boolean, text: string): number | null {
  if (!useWater || text.trim() === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

export interface BackfillArgs {
  types: CareType[];
  startTime: number;
  endTime: number;
  amountMl: number | null;
  note: string | null;
}

/** The back-fill command's arguments, or the sentence that refuses the input. */
export function backfillArgs(
  types: readonly CareType[],
  timeText: string,
  amountText: string,
  note: string,
  now: number,
): { args: BackfillArgs } | { error: string } {
  const kinds = typesOf({ types });
  if (kinds.length === 0) return { error: '至少选一项要补记的关怀' };
  const t = parseLocalInput(timeText);
  if (!Number.isFinite(t) || t > now + 60_000) return { error: '补记时间请选在现在之前' };
  return {
    args: { types: kinds, startTime: t, endTime: t, amountMl: amountArg(kinds.includes('water'), amountText), note: note.trim() || null },
  };
}

export interface ReviseArgs extends BackfillArgs {
  id: string;
}

/** The correction's arguments; a time left at the record's own minute keeps its exact start and length. */
export function reviseArgs(
  record: Pick<CareEvent, 'id' | 'startTime' | 'endTime'>,
  types: readonly CareType[],
  timeText: string,
  amountText: string,
  note: string,
): { args: ReviseArgs } | { error: string } {
  const kinds = typesOf({ types });
  if (kinds.length === 0) return { error: '至少保留一项关怀类型' };
  let t = parseLocalInput(timeText);
  if (!Number.isFinite(t)) return { error: '时间格式不太对' };
  if (timeText.trim() === toLocalInput(record.startTime)) t = record.startTime;
  const d = Math.max(0, (record.endTime ?? record.startTime) - record.startTime);
  return {
    args: {
      id: record.id,
      types: kinds,
      startTime: t,
      endTime: t + d,
      amountMl: amountArg(kinds.includes('water'), amountText),
      note: note.trim() || null,
    },
  };
}

/** One page of a list: page numbers from 1, clamped into range. */
export function pageOf<T>(
  list: { readonly length: number; slice(from: number, to: number): T[] },
  page: number,
  size = RECORDS_PAGE_SIZE,
): { items: T[]; page: number; pages: number } {
  const pages = Math.max(1, Math.ceil(list.length / size));
  const p = Math.min(pages, Math.max(1, Math.trunc(page) || 1));
  return { items: list.slice((p - 1) * size, p * size), page: p, pages };
}

// ---- Keepsakes and letters ----

export const STAGE_NAMES = ['幼年', '成长期', '少年期', '青年期', '成熟期'];

export const STAGE_LINES: Record<string, string> = {
  stage_0: '窗台那一小块位置还留着，摸上去仍然是暖的。',
  stage_1: '杯垫已经放在桌角，之后每次倒水都会回到这里。',
  stage_2: '这页笔记已经夹进小册，翻到时会闻到一点潮气。',
  stage_3: '台灯现在会亮起来，光正好落在放杯子的地方。',
  stage_4: '门边多了一把小钥匙，房间安静地等明天。',
};

export const CHAPTERS: Record<string, { name: string; places: string[] }> = {
  trip_river: { name: '第一章 · 河边', places: ['桥下', '河边岔路', '河岸一段', '回程'] },
  home_window: { name: '第二章 · 旧屋', places: ['旧屋门口', '旧桌旁', '窗边', '回程'] },
  special_forest: { name: '第三章 · 山林', places: ['进山弯道', '黄昏扎营', '夜里停留', '清早收拾'] },
};

export function stageLit(e: Pick<JourneyRecord, 'completed' | 'step'>): boolean {
  return !!e.completed || (e.step ?? 0) >= 2;
}

export function letterStatus(j: Pick<JourneyRecord, 'completed' | 'started' | 'unlocked' | 'step' | 'stepCount'>): string {
  const count = j.stepCount ?? 0;
  if (j.completed) return '已读完';
  if (j.started) return `读到第 ${Math.min((j.step ?? 0) + 1, count)} / ${count} 页`;
  if (j.unlocked) return '可翻开';
  return '待解锁';
}

/** The step a letter shows: its step, within the pages it has. */
export function letterStep(j: Pick<JourneyRecord, 'step' | 'stepCount'>): number {
  return Math.min(j.step ?? 0, Math.max(0, (j.stepCount ?? 0) - 1));
}

export function letterPlace(j: Pick<JourneyRecord, 'id' | 'place'>, s: number): string {
  return CHAPTERS[j.id]?.places[s] ?? j.place ?? '';
}

export const MAP_POINTS: readonly [number, number][] = [
  [16, 70],
  [39, 56],
  [62, 39],
  [83, 23],
].map(([x, y]) => [x * 3.2, y * 1.8] as [number, number]);

export function mapCurrent(step: number): number {
  return Math.min(3, Math.max(0, Math.trunc(step) || 0));
}
