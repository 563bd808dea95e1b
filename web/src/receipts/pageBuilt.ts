// Receipts the page builds itself, used only when a print reply carries no record.
// Both count by the logical day (the day cut-off hour), as the native side does.
import type { DailyReceipt, Snapshot, TripReceipt, WeeklyReceipt } from '../types';
import { dayKey, dayStartMs, weekStartKey } from '../lib/dates';

interface CareEventLike {
  types?: string[] | null;
  confirmedByUser?: boolean;
  startTime?: number;
  amountMl?: number | null;
}

interface RhythmDayLike {
  activeMs?: number;
  longestActiveMs?: number;
  restCount?: number;
  restMs?: number;
  missing?: boolean;
}

const cutoffOf = (s: Snapshot) => {
  const h = Number(s.settings?.work?.dayCutoffHour ?? 0);
  return Number.isFinite(h) ? Math.min(6, Math.max(0, Math.round(h))) : 0;
};

function careEvents(s: Snapshot): CareEventLike[] {
  const list = (s as { events?: unknown }).events;
  return Array.isArray(list)
    ? (list as CareEventLike[]).filter((e) => e && e.confirmedByUser === true && Array.isArray(e.types) && e.types.length > 0)
    : [];
}

function counts(events: CareEventLike[]) {
  let water = 0;
  let eyes = 0;
  let movement = 0;
  let ml = 0;
  for (const e of events) {
    const t = e.types ?? [];
    if (t.includes('water')) {
      water++;
      ml += Number(e.amountMl) || 0;
    }
    if (t.includes('eyes')) eyes++;
    if (t.includes('movement')) movement++;
  }
  return { careCount: events.length, waterCount: water, waterMl: ml, eyesCount: eyes, movementCount: movement };
}

function rhythm(s: Snapshot): { days: RhythmDayLike[]; weekActiveMs: number; currentStreakMs: number } {
  const r = (s as { rhythm?: { days?: RhythmDayLike[]; weekActiveMs?: number; currentStreakMs?: number } | null }).rhythm;
  return {
    days: Array.isArray(r?.days) ? r.days : [],
    weekActiveMs: Number(r?.weekActiveMs) || 0,
    currentStreakMs: Number(r?.currentStreakMs) || 0,
  };
}

export function pageDayReceipt(s: Snapshot): DailyReceipt {
  const cutoff = cutoffOf(s);
  const date = dayKey(s.now, cutoff);
  const events = careEvents(s).filter((e) => dayKey(Number(e.startTime), cutoff) === date);
  const c = counts(events);
  const waterMl = c.waterMl > 0 ? c.waterMl : Math.max(0, Number(s.water?.todayMl) || 0);
  const r = rhythm(s);
  const last = r.days[r.days.length - 1];
  const streak = Math.max(0, r.currentStreakMs);
  const fromDay = last && !last.missing;
  const lines =
    c.careCount > 0
      ? [
          '今天已经很努力了，合上电脑去过自己的生活吧。',
          `今天一共停下来照顾了自己 ${c.careCount} 次${waterMl > 0 ? `，喝了 ${waterMl} ml 水` : ''}，每一回都让身体缓了缓。`,
          'duz已经把垫子边的提灯点亮了，今晚好好休息。',
        ]
      : ['今天已经很努力了，合上电脑去过自己的生活吧。', '今天还没记下关怀，现在离开屏幕歇一会儿吧。', 'duz已经把垫子边的提灯点亮了，今晚好好休息。'];
  return {
    date,
    generatedAt: s.now,
    ...c,
    waterMl,
    activeMs: fromDay ? Number(last.activeMs) || 0 : streak,
    longestActiveMs: fromDay ? Math.max(Number(last.longestActiveMs) || 0, r.currentStreakMs) : streak,
    restCount: fromDay ? Number(last.restCount) || 0 : 0,
    restMs: fromDay ? Number(last.restMs) || 0 : 0,
    vitalityEarned: Math.max(0, Number(s.travel?.todayVitality) || 0),
    kind: 'offwork',
    goalNudges: [],
    lines,
  };
}

const DAY_MS = 86_400_000;

export function pageWeekReceipt(s: Snapshot, weekStart: string | null | undefined): WeeklyReceipt {
  const cutoff = cutoffOf(s);
  const start = weekStart || weekStartKey(s.now, cutoff);
  const w0 = dayStartMs(start) + cutoff * 3_600_000;
  const w1 = w0 + 7 * DAY_MS;
  const events = careEvents(s).filter((e) => Number(e.startTime) >= w0 && Number(e.startTime) < w1);
  const c = counts(events);
  const goal = Math.max(500, Number(s.settings?.care?.water?.dailyMl) || 1700);
  const byDay = new Map<string, number>();
  for (const e of events) {
    if (!(e.types ?? []).includes('water')) continue;
    const k = dayKey(Number(e.startTime), cutoff);
    byDay.set(k, (byDay.get(k) ?? 0) + (Number(e.amountMl) || 0));
  }
  const places: string[] = [];
  for (const t of ((s.travel?.receipts ?? []) as TripReceipt[])) {
    const name = t.place?.name;
    if (places.length >= 5) break;
    if (name && t.endsAt >= w0 && t.endsAt < w1 && !places.includes(name)) places.push(name);
  }
  const r = rhythm(s);
  return {
    weekStart: start,
    weekEnd: dayKey(w1 - 1000, cutoff),
    generatedAt: s.now,
    ...c,
    waterGoalDays: [...byDay.values()].filter((ml) => ml >= goal).length,
    activeMs: r.weekActiveMs,
    longestActiveMs: r.days.reduce((m, d) => Math.max(m, Number(d.longestActiveMs) || 0), 0),
    restCount: r.days.reduce((n, d) => n + (Number(d.restCount) || 0), 0),
    // No week figure in the snapshot: today's vitality is not the week's, so none is printed.
    vitalityEarned: 0,
    tripsPlaces: places,
    lines:
      c.careCount > 0
        ? [`这一周记下了 ${c.careCount} 次对自己的照顾。`, '辛苦了一周，周末放心合上电脑，好好犒劳自己。']
        : ['轻松的一周，周末先喘口气吧。', '下周从一杯温水开始，慢慢来就好。'],
  };
}
