// Texts the receipt papers print: distances, bearings, places, totals, goal nudges and the
// file names of saved images.
import type { GoalNudge } from '../types';
import { dayKey, formatKeyMonthDay, formatMinutes, formatMonthDayClock } from '../lib/dates';

export { formatClock } from '../lib/dates';

export const pad4 = (n: number) => String(Math.trunc(Number(n) || 0)).padStart(4, '0');

/** Local "YYYY-MM-DD" of a time. */
export const dateKeyOf = (ms: number) => dayKey(ms, 0);
/** "3月9日" from a day key. */
export const dayLabel = (key: string) => formatKeyMonthDay(key);
/** Day label and clock time of a time. */
export const printedTime = (ms: number) => formatMonthDayClock(ms);
/** "{m} 分钟", "{h} 小时" or "{h} 小时 {m} 分钟". */
export const durationText = (ms: number) => formatMinutes(Math.max(0, Number(ms) || 0));

export function distanceText(m: number): string {
  const metres = Math.max(0, Number(m) || 0);
  return metres < 1000 ? `约 ${Math.round(metres)} 米` : `约 ${(metres / 1000).toFixed(1)} 公里`;
}

const BEARINGS = ['北', '东北', '东', '东南', '南', '西南', '西', '西北'];
export function bearingWord(deg: number): string {
  const i = Math.floor(((Number(deg) || 0) + 22.5) / 45) % 8;
  return i < 0 ? '北' : BEARINGS[i];
}

const CATEGORY_LABELS: Record<string, string> = {
  water: '水边', green: '绿地', high: '高处', old: '旧地方', museum: '看展', city: '城市', other: '地方',
};
export function categoryLabel(cat: string | null | undefined): string {
  const c = cat ?? '';
  return Object.prototype.hasOwnProperty.call(CATEGORY_LABELS, c) ? CATEGORY_LABELS[c] : c;
}

const CHINA = ['中国', '中华人民共和国', 'cn', 'china'];
export const NO_REGION = '真实地点';
export function regionLabel(admin: string | null | undefined, country: string | null | undefined): string {
  const a = (admin ?? '').trim();
  const c = (country ?? '').trim();
  if (a && c) return CHINA.includes(c.toLowerCase()) || a.includes(c) ? a : `${c} · ${a}`;
  return a || c || NO_REGION;
}

const GROWTH_STEPS = [0, 240, 720, 1600, 3000];
export function growthTarget(growth: number): string {
  const next = GROWTH_STEPS.find((s) => s > (Number(growth) || 0));
  return next === undefined ? 'MAX' : String(next);
}

/** The big number of a day or week total: hours (and minutes) or minutes at the computer. */
export function activeTotal(activeMs: number): { num: string; unit: string; extra: string } {
  const ms = Math.max(0, Number(activeMs) || 0);
  let h = Math.floor(ms / 3_600_000);
  let r = Math.round((ms - h * 3_600_000) / 60_000);
  if (r === 60) {
    h += 1;
    r = 0;
  }
  if (h > 0) return { num: String(h), unit: '小时', extra: r > 0 ? ` ${r} 分` : '' };
  return { num: String(Math.max(0, Math.round(ms / 60_000))), unit: '分钟', extra: '' };
}

/** The trip total: kilometres with one decimal from 1 km, else metres. */
export function tripTotal(distanceM: number): { num: string; unit: string } {
  const m = Math.max(0, Number(distanceM) || 0);
  return m >= 1000 ? { num: (m / 1000).toFixed(1), unit: '公里' } : { num: String(Math.round(m)), unit: '米' };
}

/** One sentence about an unfinished goal; the wording rotates with the nudge's place in the list. */
export function goalNudgeLine(nudge: GoalNudge, index: number): string {
  const t = nudge.text;
  const i = ((index % 4) + 4) % 4;
  if ((Number(nudge.daysPast) || 0) > 0) {
    return [
      `「${t}」还留着，没做也没关系，我一直替你记着。`,
      `那件「${t}」还在等你，不用急，挑个顺手的时候就好。`,
      `我还记着你想做的「${t}」，哪天有空我们把它做掉。`,
      `「${t}」先放在这儿，你什么时候想起来了都算数。`,
    ][i];
  }
  const p = nudge.scope === 'week' ? '这周' : '今天';
  return [
    `你${p}写下「${t}」，还没做也没关系，我一直替你记着。`,
    `「${t}」是你${p}想做的事，想到了就顺手做一下吧。`,
    `那件「${t}」还在等你，不用急，挑个顺手的时候就好。`,
    `「${t}」我一直没忘，等你哪天有空，我们一起把它做掉。`,
  ][i];
}

export const receiptFileNames = {
  weekly: (weekStart: string) => `tidemark-weekly-${weekStart}.png`,
  offwork: (date: string) => `tidemark-offwork-${date}.png`,
  daily: (date: string) => `tidemark-daily-${date}.png`,
  trip: (no: number) => `tidemark-trip-${pad4(no)}.png`,
  fallback: (now: number) => `tidemark-receipt-${now}.png`,
};

