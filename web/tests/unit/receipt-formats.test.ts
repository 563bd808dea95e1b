import { describe, expect, it } from 'vitest';
import {
  activeTotal, bearingWord, categoryLabel, distanceText, goalNudgeLine, growthTarget, receiptFileNames, regionLabel,
} from '../../src/receipts/formats';
import { pageDayReceipt, pageWeekReceipt } from '../../src/receipts/pageBuilt';
import type { Snapshot } from '../../src/types';

const at = (d: number, h: number, m = 0) => new Date(2026, 2, d, h, m).getTime(); // March 2026, UTC+8

describe('paper formats', () => {
  it.each([
    [350, '北'], [22.5, '东北'], [202.5, '西南'], [0, '北'], [-30, '北'], [90, '东'],
  ])('reads a bearing of %s° as %s', (deg, word) => {
    expect(bearingWord(deg)).toBe(word);
  });

  it.each([
    ['浙江省', 'China', '浙江省'],
    ['Hokkaido', 'Japan', 'Japan · Hokkaido'],
    ['日本北海道', '日本', '日本北海道'],
    ['', '', '真实地点'],
    [null, ' 法国 ', '法国'],
  ])('labels the region of %j / %j', (admin, country, want) => {
    expect(regionLabel(admin, country)).toBe(want);
  });

  it.each([
    [(2 * 3600 + 59 * 60 + 50) * 1000, { num: '3', unit: '小时', extra: '' }],
    [(3600 + 5 * 60) * 1000, { num: '1', unit: '小时', extra: ' 5 分' }],
    [40 * 60_000, { num: '40', unit: '分钟', extra: '' }],
    [-5, { num: '0', unit: '分钟', extra: '' }],
  ])('totals %d ms at the computer', (ms, want) => {
    expect(activeTotal(ms)).toEqual(want);
  });

  it('writes distances, categories and growth targets', () => {
    expect([distanceText(999), distanceText(1000), distanceText(12_345)]).toEqual(['约 999 米', '约 1.0 公里', '约 12.3 公里']);
    expect([categoryLabel('old'), categoryLabel('volcano'), categoryLabel(null)]).toEqual(['旧地方', 'volcano', '']);
    expect([growthTarget(0), growthTarget(239), growthTarget(2999), growthTarget(3000)]).toEqual(['240', '240', '3000', 'MAX']);
  });

  it('rotates the goal nudge sentences and drops the period word for past goals', () => {
    expect(goalNudgeLine({ text: '读书', scope: 'week' }, 5)).toBe('「读书」是你这周想做的事，想到了就顺手做一下吧。');
    expect(goalNudgeLine({ text: '读书', scope: 'day', daysPast: 2 }, 0)).toBe('「读书」还留着，没做也没关系，我一直替你记着。');
  });

  it('names the saved files', () => {
    expect(receiptFileNames.trip(7)).toBe('tidemark-trip-0007.png');
    expect(receiptFileNames.daily('2026-03-09')).toBe('tidemark-daily-2026-03-09.png');
  });
});

describe('page-built receipts', () => {
  const snap = (over: Partial<Snapshot> = {}): Snapshot => ({
    now: at(11, 2),
    settings: { work: { dayCutoffHour: 4 }, care: { water: { dailyMl: 500 } } },
    water: { todayMl: 300 },
    travel: { todayVitality: 6, receipts: [] },
    events: [
      { id: 'e1', types: ['water'], confirmedByUser: true, startTime: at(10, 9), amountMl: 250 },
      { id: 'e2', types: ['water', 'eyes'], confirmedByUser: true, startTime: at(10, 23), amountMl: 300 },
      { id: 'e3', types: ['movement'], confirmedByUser: false, startTime: at(10, 10) },
      { id: 'e4', types: [], confirmedByUser: true, startTime: at(10, 11) },
      { id: 'e5', types: ['eyes'], confirmedByUser: true, startTime: at(9, 10) },
    ],
    rhythm: { days: [{ activeMs: 3_600_000, longestActiveMs: 1_000, restCount: 2, restMs: 600_000 }], weekActiveMs: 7_200_000, currentStreakMs: 5_000 },
    ...over,
  });

  it('counts the day by the logical day, after midnight still the evening before', () => {
    const d = pageDayReceipt(snap());
    expect(d).toMatchObject({ date: '2026-03-10', careCount: 2, waterCount: 2, eyesCount: 1, movementCount: 0, waterMl: 550,
      activeMs: 3_600_000, longestActiveMs: 5_000, restCount: 2, restMs: 600_000, vitalityEarned: 6, kind: 'offwork' });
    expect(d.lines?.[1]).toBe('今天一共停下来照顾了自己 2 次，喝了 550 ml 水，每一回都让身体缓了缓。');
  });

  it('falls back to the streak and the water figure on a quiet day', () => {
    const d = pageDayReceipt(snap({ events: [], rhythm: { days: [{ missing: true }], currentStreakMs: 90_000 } }));
    expect(d).toMatchObject({ careCount: 0, waterMl: 300, activeMs: 90_000, longestActiveMs: 90_000, restCount: 0 });
    expect(d.lines?.[1]).toBe('今天还没记下关怀，现在离开屏幕歇一会儿吧。');
  });

  it('builds the week without a vitality figure', () => {
    const w = pageWeekReceipt(
      snap({ travel: { receipts: [
        { no: 1, place: { name: '西湖' }, endsAt: at(10, 12), distanceM: 1 },
        { no: 2, place: { name: '西湖' }, endsAt: at(10, 15), distanceM: 1 },
        { no: 3, place: { name: '远方' }, endsAt: at(1, 12), distanceM: 1 },
      ] } }),
      null,
    );
    expect(w).toMatchObject({ weekStart: '2026-03-09', weekEnd: '2026-03-15', careCount: 3, waterGoalDays: 1, tripsPlaces: ['西湖'],
      activeMs: 7_200_000, restCount: 2, vitalityEarned: 0 });
  });
});
