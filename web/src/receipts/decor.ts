// Receipt decor: the rules that dress a receipt in one of the paper themes.
// Everything here is pure: the same receipt always gets the same theme and texts, since
// every "random" choice comes from a hash of a seed text built from the receipt's fields.
import type { DailyReceipt, TripReceipt, WeeklyReceipt } from '../types';
import { profileTexts } from '../profiles/profiles';
import {
  DAILY_FORTUNES, OFFWORK_SEALS, OFFWORK_TITLES, TRIP_BREAKDOWN, TRIP_FORTUNES, TRIP_KICKERS, TRIP_SEALS,
  WEEKLY_FORTUNES, WEEKLY_SEALS, WEEKLY_TITLES, YESTERDAY_SEALS, YESTERDAY_TITLES,
} from './decorTexts';
import type { SealPair } from './decorTexts';
import { RECEIPT_THEMES, isReceiptThemeId, receiptTheme } from './themes';
import type { ReceiptTheme, ReceiptThemeId } from './themes';

// ---------------------------------------------------------------------------------------
// Hash, pick, barcode

/** 32-bit FNV-1a over UTF-16 code units (a Chinese character is one unit, XORed in whole). */
export function receiptSeedHash(text: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

/** Item at n modulo the length; n may exceed 2^32 (a hash plus an offset is not wrapped). */
export function pickVariant<T>(list: readonly T[], n: number): T {
  return list[n % list.length];
}

/** Bar widths in px (1..4) from a linear congruential sequence seeded by the text's hash. */
export function receiptBarcode(seed: string, count = 46): number[] {
  let h = receiptSeedHash(seed) || 1337;
  const bars: number[] = [];
  for (let i = 0; i < count; i++) {
    h = (Math.imul(h, 1664525) + 1013904223) >>> 0;
    const m = (h >>> 24) % 10;
    bars.push(m < 3 ? 1 : m < 7 ? 2 : m < 9 ? 3 : 4);
  }
  return bars;
}

// ---------------------------------------------------------------------------------------
// Decor

export interface ReceiptDecor {
  spec: ReceiptTheme;
  triggerReason: string;
  isSurprise: boolean;
  surpriseBadge: string | null;
  sealTop: string;
  sealBottom: string;
  fortuneLabel: string;
  fortuneText: string;
  barcode: number[];
  kickerSuffix: string;
  title: string | null;
  subtitle: string | null;
  breakdownTitle: string;
  breakdownEn: string;
  noteTitle: string;
  noteEn: string;
  totalNote: string | null;
  footerRight: string | null;
}

/** A stored preference fixes a theme only when it is one of the ten ids. */
export function fixedTheme(preference: unknown): ReceiptTheme | null {
  return isReceiptThemeId(preference) ? receiptTheme(preference) : null;
}

const localHour = (ms: number) => new Date(ms).getHours();
const containsAny = (text: string, chars: string) => [...chars].some((c) => text.includes(c));
const pad4 = (n: number) => String(n).padStart(4, '0');

interface Choice {
  theme: ReceiptThemeId;
  reason: string;
  surprise?: boolean;
  badge?: string | null;
}

function fixedChoice(theme: ReceiptTheme, gildedBadge: string): Choice {
  const gilded = theme.id === 'gilded';
  return { theme: theme.id, reason: `自选主题 · ${theme.name}`, surprise: gilded, badge: gilded ? gildedBadge : null };
}

function tripChoice(r: TripReceipt, h: number): Choice {
  const no = Number(r.no) || 0;
  const distanceM = Number(r.distanceM) || 0;
  const band = Number(r.band) || 0;
  const visitNo = Number(r.visitNo) || 0;
  const weather = r.weather ?? '';
  const name = r.place?.name ?? '';
  const cat = r.place?.category ?? '';
  const hour = localHour(r.endsAt);
  const far = distanceM >= 30_000 || band >= 4;
  if (no === 1) return { theme: 'gilded', surprise: true, reason: '初程彩蛋 · 第 0001 号纪念金票', badge: '✨ 初程金票' };
  if (no > 0 && no % 5 === 0) {
    return { theme: 'gilded', surprise: true, reason: `逢五纪念 · 第 ${pad4(no)} 号鎏金票`, badge: `✨ 第 ${no} 趟纪念` };
  }
  if (far) {
    return { theme: 'gilded', surprise: true, reason: `远途漫游 · 跨出 ${(distanceM / 1000).toFixed(1)} 公里`, badge: '✨ 远行金票' };
  }
  if (no > 1 && h % 9 === 0) return { theme: 'gilded', surprise: true, reason: '隐藏彩蛋 · 偶遇限量拾光金票', badge: '✨ 稀有彩蛋' };
  if (containsAny(weather, '雨雪雾阴冷霜')) {
    return { theme: 'rainy', surprise: true, reason: `天气触发 · ${weather}限定版`, badge: '☔ 天气限定' };
  }
  if (hour >= 21 || hour < 5) return { theme: 'nightlamp', reason: '深夜归来 · 星夜提灯专列' };
  if (hour >= 17 && hour <= 19 && ['city', 'water', 'high'].includes(cat)) return { theme: 'sunset', reason: '黄昏归来 · 暮色晚霞限定' };
  if (visitNo >= 2 && ['old', 'city', 'green'].includes(cat)) return { theme: 'oldtown', reason: `旧地重游 · 第 ${visitNo} 次电车票` };
  if (cat === 'water' || containsAny(name, '水河湖海溪湾滩泉岸桥港浦')) return { theme: 'waterfront', reason: '水岸目的地 · 清波蓝调票' };
  if (cat === 'green' || containsAny(name, '园森林草树竹花谷坪苑')) return { theme: 'botanical', reason: '绿意目的地 · 植物标本笺' };
  if (cat === 'high' || containsAny(name, '山峰塔阁台岭崖顶望') || weather.includes('风')) {
    return { theme: 'cloudpeak', reason: '高处望远 · 云端航空票' };
  }
  if (cat === 'museum' || containsAny(name, '馆展艺画书院剧堂')) return { theme: 'gallery', reason: '展馆目的地 · 美术馆票根' };
  if (cat === 'old' || containsAny(name, '古老旧巷坊庙祠码钟城')) return { theme: 'oldtown', reason: '旧城目的地 · 复古电车票' };
  if (distanceM < 2000) {
    return h % 2 === 0 ? { theme: 'linen', reason: '近处散步 · 温柔棉纸笺' } : { theme: 'sunset', reason: '城中小游 · 暖阳便笺' };
  }
  const theme = pickVariant<ReceiptThemeId>(['oldtown', 'linen', 'sunset', 'cloudpeak'], h);
  return { theme, reason: `城市漫游 · ${receiptTheme(theme).editionLabel}` };
}

function tripTheme(r: TripReceipt, preference: unknown): { choice: Choice; h: number } {
  const h = receiptSeedHash(`trip:${r.no}:${r.place?.name ?? ''}:${r.endsAt}:${r.visitNo}`);
  const fixed = fixedTheme(preference);
  return { choice: fixed ? fixedChoice(fixed, '鎏金纪念版') : tripChoice(r, h), h };
}

function baseDecor(choice: Choice): Pick<ReceiptDecor, 'spec' | 'triggerReason' | 'isSurprise' | 'surpriseBadge'> {
  return {
    spec: receiptTheme(choice.theme),
    triggerReason: choice.reason,
    isSurprise: !!choice.surprise,
    surpriseBadge: choice.badge ?? null,
  };
}

export function tripReceiptDecor(r: TripReceipt, preference: unknown): ReceiptDecor {
  const { choice, h } = tripTheme(r, preference);
  const base = baseDecor(choice);
  const id = base.spec.id;
  const [sealTop, sealBottom] = pickVariant(TRIP_SEALS[id], h + 3);
  const [breakdownTitle, breakdownEn] = TRIP_BREAKDOWN[id];
  const collectible = r.collectible?.name ? r.collectible.name : null;
  const totalNote = collectible
    ? (Number(r.visitNo) || 0) > 1
      ? `再访拾得 · ${collectible}`
      : `带回 1 个收藏品 · ${collectible}`
    : '带回一段安静经历';
  return {
    ...base,
    sealTop,
    sealBottom,
    fortuneLabel: base.isSurprise ? '彩蛋duz附言' : 'duz附言',
    fortuneText: pickVariant(TRIP_FORTUNES[id], h + 7),
    barcode: receiptBarcode(`trip:${r.no}:${r.place?.lat}:${r.place?.lon}:${r.endsAt}`),
    kickerSuffix: pickVariant(TRIP_KICKERS[id], h + 1),
    title: null,
    subtitle: null,
    breakdownTitle,
    breakdownEn,
    noteTitle: '路上想到的',
    noteEn: 'A THOUGHT ON THE WAY',
    totalNote,
    footerRight: null,
  };
}

/** Off-work when the receipt says so by its kind or by the off-work line. */
export const OFFWORK_LINE = '合上电脑去过自己的生活吧';
export function isOffworkDaily(d: Pick<DailyReceipt, 'kind' | 'lines'>): boolean {
  return d.kind === 'offwork' || (d.lines ?? []).some((l) => l.includes(OFFWORK_LINE));
}

const OWN_VOICE_PROFILES = ['student', 'nightOwl', 'minimal'];

function dailyChoice(d: DailyReceipt, offwork: boolean, h: number): Choice {
  const hour = localHour(d.generatedAt);
  const night = offwork && (hour >= 21 || hour < 5);
  const allThree = d.waterCount > 0 && d.eyesCount > 0 && d.movementCount > 0;
  const longFocus = d.activeMs >= 28_800_000 || d.longestActiveMs >= 5_700_000;
  const fullCare = d.careCount >= 6 && d.waterCount >= 3 && d.eyesCount >= 1 && d.movementCount >= 1 && d.restCount >= 2;
  if (d.careCount === 0) {
    if (longFocus) return { theme: 'nightlamp', reason: '专注辛苦 · 暖灯慰劳票' };
    return { theme: 'linen', reason: offwork ? '轻松留白 · 极简棉纸笺' : '昨日留白 · 温柔棉纸笺' };
  }
  if (fullCare) return { theme: 'gilded', surprise: true, badge: '✨ 满格关怀彩蛋', reason: '满格照顾 · 饮水/望远/活动/休息全齐' };
  if (night || longFocus) return { theme: 'nightlamp', reason: night ? '深夜收工 · 星夜提灯版' : '长时专注 · 暖灯守候票' };
  if (d.waterMl >= 1200 || d.waterCount >= 4) {
    return { theme: 'waterfront', reason: d.waterMl > 0 ? `水润满满 · 喝下 ${d.waterMl} ml 水` : `水润满满 · 喝下 ${d.waterCount} 杯 水` };
  }
  if (allThree) return { theme: 'botanical', reason: '三项均衡 · 植物标本笺' };
  if (offwork && hour >= 17 && hour <= 20) return { theme: 'sunset', reason: '傍晚收工 · 暮色晚霞版' };
  if (d.restCount >= 3 || d.eyesCount + d.movementCount >= d.waterCount + 1) return { theme: 'cloudpeak', reason: '望远舒展 · 晴空航空票' };
  // The evening paper speaks of the sunset (its title, seals and notes): an off-work
  // receipt reaches it by the evening rule above, never by the draw at another hour.
  const theme = offwork
    ? pickVariant<ReceiptThemeId>(['oldtown', 'botanical', 'linen'], h)
    : pickVariant<ReceiptThemeId>(['botanical', 'oldtown', 'sunset', 'waterfront'], h);
  return { theme, reason: `${offwork ? '今日节奏' : '昨日节奏'} · ${receiptTheme(theme).editionLabel}` };
}

const OFFWORK_SUBTITLES = [OFFWORK_LINE, '合上电脑，把剩下的光阴留给自己', '今日事项先放到明天，今晚好好放松'];

export function dailyReceiptDecor(d: DailyReceipt, offwork: boolean, preference: unknown, profile: unknown): ReceiptDecor {
  const h = receiptSeedHash(
    `daily:${offwork ? 'off' : 'yest'}:${d.date}:${d.careCount}:${d.waterMl}:${Math.floor(d.activeMs / 600_000 + 0.5)}`,
  );
  const fixed = fixedTheme(preference);
  const base = baseDecor(fixed ? fixedChoice(fixed, '鎏金纪念版') : dailyChoice(d, offwork, h));
  const id = base.spec.id;
  const ownVoice = offwork && typeof profile === 'string' && OWN_VOICE_PROFILES.includes(profile);
  const texts = profileTexts(profile);
  let title: string;
  let subtitle: string;
  let seal: SealPair;
  if (offwork) {
    title = ownVoice ? texts.offworkTitle : pickVariant(OFFWORK_TITLES[id], h + 2);
    subtitle = ownVoice ? texts.offworkSub : pickVariant(OFFWORK_SUBTITLES, h + 5);
    seal = ownVoice ? ['今日', texts.offworkSeal] : pickVariant(OFFWORK_SEALS[id], h + 3);
  } else {
    const quiet = d.careCount === 0;
    title = pickVariant(YESTERDAY_TITLES[quiet ? 'linen' : id], h + 2);
    subtitle = quiet ? '安静的一天' : '昨天的日常记录';
    seal = pickVariant(YESTERDAY_SEALS[id], h + 3);
  }
  return {
    ...base,
    sealTop: seal[0],
    sealBottom: seal[1],
    fortuneLabel: base.isSurprise ? '彩蛋小签' : offwork ? '收工小签' : '今日小签',
    fortuneText: pickVariant(DAILY_FORTUNES[id], h + 11),
    barcode: receiptBarcode(`daily:${d.date}:${d.careCount}:${d.waterMl}:${d.activeMs}:${offwork}`),
    kickerSuffix: offwork ? `今日收工 · ${base.spec.name}` : `昨日关怀小票 · ${base.spec.name}`,
    title,
    subtitle,
    breakdownTitle: offwork ? '今天的关怀' : '昨天的关怀',
    breakdownEn: 'CARE LOG',
    noteTitle: offwork ? '给今晚的你' : '给今天的你',
    noteEn: offwork ? 'OFF-WORK NOTE' : 'A NOTE FOR TODAY',
    totalNote: null,
    footerRight: offwork ? '今日已收工 · 安心去过自己的生活' : '昨天已收好',
  };
}

function weeklyChoice(w: WeeklyReceipt, trips: number, h: number): Choice {
  const rich = w.careCount >= 20 || w.waterGoalDays >= 5 || trips >= 3;
  if (w.careCount === 0 && trips === 0) return { theme: 'linen', reason: '松弛留白周 · 极简棉纸周刊' };
  if (rich) {
    const reason =
      trips >= 3
        ? `足迹丰盛 · 本周到过 ${trips} 处风景`
        : w.waterGoalDays >= 5
          ? `饮水高光 · 本周达标 ${w.waterGoalDays} 天`
          : `满载关怀 · 本周照顾自己 ${w.careCount} 次`;
    return { theme: 'gilded', surprise: true, badge: '✨ 丰盛周刊彩蛋', reason };
  }
  if (trips >= 2) return { theme: 'oldtown', reason: `漫游周刊 · 去了 ${trips} 处真实风景` };
  if (w.activeMs >= 126_000_000 || w.longestActiveMs >= 7_200_000) return { theme: 'nightlamp', reason: '长跑一周 · 暖灯慰劳周刊' };
  if (w.waterGoalDays >= 3 || w.waterMl >= 6000) return { theme: 'waterfront', reason: `水润一周 · 共饮 ${w.waterMl} ml` };
  if (w.eyesCount >= 3 && w.movementCount >= 3) return { theme: 'botanical', reason: '均衡生长 · 植物手账周刊' };
  if (w.restCount >= 10) return { theme: 'cloudpeak', reason: `懂得停顿 · 离屏休息 ${w.restCount} 次` };
  const theme = pickVariant<ReceiptThemeId>(['sunset', 'botanical', 'oldtown'], h);
  return { theme, reason: `本周节奏 · ${receiptTheme(theme).editionLabel}` };
}

export function weeklyReceiptDecor(w: WeeklyReceipt, preference: unknown): ReceiptDecor {
  const trips = (w.tripsPlaces ?? []).length;
  const h = receiptSeedHash(`weekly:${w.weekStart}:${w.careCount}:${w.waterMl}:${trips}`);
  const fixed = fixedTheme(preference);
  const base = baseDecor(fixed ? fixedChoice(fixed, '鎏金周刊') : weeklyChoice(w, trips, h));
  const id = base.spec.id;
  const [sealTop, sealBottom] = WEEKLY_SEALS[id];
  return {
    ...base,
    sealTop,
    sealBottom,
    fortuneLabel: base.isSurprise ? '彩蛋周签' : '下周签语',
    fortuneText: pickVariant(WEEKLY_FORTUNES[id], h + 7),
    barcode: receiptBarcode(`weekly:${w.weekStart}:${w.careCount}:${w.waterMl}:${w.activeMs}`),
    kickerSuffix: `七日小记 · ${base.spec.name}`,
    title: pickVariant(WEEKLY_TITLES[id], h + 2),
    subtitle: `${w.weekStart} 至 ${w.weekEnd}`,
    breakdownTitle: '本周关怀账单',
    breakdownEn: 'WEEKLY CARE LOG',
    noteTitle: '给这周的你',
    noteEn: 'A NOTE FOR THE WEEK',
    totalNote: null,
    footerRight: '这一周已收好 · 周末放心休息',
  };
}

export interface ReceiptThemeStats {
  unlockedCount: number;
  totalCount: number;
  counts: Partial<Record<ReceiptThemeId, number>>;
}

/** How many trip receipts each theme dresses (with the preference applied); feeds the atlas. */
export function receiptThemeStats(receipts: readonly TripReceipt[], preference: unknown): ReceiptThemeStats {
  const counts: Partial<Record<ReceiptThemeId, number>> = {};
  for (const r of receipts) {
    const id = tripTheme(r, preference).choice.theme;
    counts[id] = (counts[id] ?? 0) + 1;
  }
  return { unlockedCount: Object.keys(counts).length, totalCount: RECEIPT_THEMES.length, counts };
}
