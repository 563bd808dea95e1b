import { describe, expect, it } from 'vitest';
import {
  dailyReceiptDecor, isOffworkDaily, pickVariant, receiptBarcode, receiptSeedHash,
  receiptThemeStats, tripReceiptDecor, weeklyReceiptDecor,
} from '../../src/receipts/decor';
import { RECEIPT_THEMES, receiptTheme, receiptThemeVars } from '../../src/receipts/themes';
import type { DailyReceipt, TripReceipt, WeeklyReceipt } from '../../src/types';

// Local time in the tests is Asia/Shanghai (UTC+8).
const at = (hour: number, day = 10) => new Date(2026, 2, day, hour, 0, 0).getTime();

const trip = (over: Partial<TripReceipt> = {}): TripReceipt => ({
  no: 2, place: { name: '无名小路', category: 'other', lat: 30.25, lon: 120.16 }, endsAt: at(10), visitNo: 1,
  distanceM: 5000, band: 2, weather: null, collectible: null, ...over,
});

const day = (over: Partial<DailyReceipt> = {}): DailyReceipt => ({
  date: '2026-03-10', generatedAt: at(12), careCount: 2, waterCount: 1, waterMl: 250, eyesCount: 1, movementCount: 0,
  activeMs: 3_600_000, longestActiveMs: 1_800_000, restCount: 0, restMs: 0, vitalityEarned: 4, kind: 'offwork', lines: [], ...over,
});

const week = (over: Partial<WeeklyReceipt> = {}): WeeklyReceipt => ({
  weekStart: '2026-03-09', weekEnd: '2026-03-15', generatedAt: at(20), careCount: 5, waterCount: 2, waterMl: 1000,
  waterGoalDays: 1, eyesCount: 1, movementCount: 1, activeMs: 3_600_000, longestActiveMs: 1_800_000, restCount: 1,
  tripsPlaces: [], lines: [], ...over,
});

/** The first trip made from `base` with a place name whose theme hash satisfies `want`. */
function tripWithHash(base: Partial<TripReceipt>, want: (h: number) => boolean): TripReceipt {
  for (let i = 0; i < 500; i++) {
    const r = trip({ ...base, place: { ...trip().place, ...base.place, name: `小路${i}` } });
    if (want(receiptSeedHash(`trip:${r.no}:${r.place.name}:${r.endsAt}:${r.visitNo}`))) return r;
  }
  throw new Error('no such name');
}

describe('seed hash, pick and barcode', () => {
  it.each([
    ['', 0x811c9dc5],
    ['abc', 0x1a47e90b],
    ['水', 0x3190de63],
  ])('hashes %j over UTF-16 units', (text, want) => {
    expect(receiptSeedHash(text)).toBe(want);
  });

  it('adds the offset without wrapping at 2^32', () => {
    expect(pickVariant(['a', 'b', 'c'], 4294967295 + 7)).toBe('b');
  });

  it('draws the barcode of "abc"', () => {
    const bars = receiptBarcode('abc');
    expect(bars.slice(0, 8)).toEqual([1, 1, 4, 1, 1, 1, 2, 2]);
    expect(bars).toHaveLength(46);
    expect(bars.reduce((a, b) => a + b, 0)).toBe(96);
  });

  it('starts a zero hash from 1337', () => {
    // FNV-1a of these three units is 0 (the third unit equals the hash of the first two).
    const zeroSeed = String.fromCharCode(0, 20241, 27658);
    expect(receiptSeedHash(zeroSeed)).toBe(0);
    const seeded: number[] = [];
    let h = 1337;
    for (let i = 0; i < 46; i++) {
      h = (Math.imul(h, 1664525) + 1013904223) >>> 0;
      const m = (h >>> 24) % 10;
      seeded.push(m < 3 ? 1 : m < 7 ? 2 : m < 9 ? 3 : 4);
    }
    expect(receiptBarcode(zeroSeed)).toEqual(seeded);
  });
});

describe('themes', () => {
  it('keeps ten themes with bands only on four', () => {
    expect(RECEIPT_THEMES.map((t) => t.id)).toEqual([
      'waterfront', 'botanical', 'cloudpeak', 'oldtown', 'gallery', 'sunset', 'nightlamp', 'rainy', 'linen', 'gilded',
    ]);
    expect(RECEIPT_THEMES.filter((t) => t.palette.headerBandBg).map((t) => t.id)).toEqual(['gallery', 'sunset', 'nightlamp', 'gilded']);
  });

  it.each([undefined, '', 'auto', 'Linen', 'toString'])('looks up %j as linen', (id) => {
    expect(receiptTheme(id).id).toBe('linen');
  });

  it('hands the palette over as custom properties, header ones only with a band', () => {
    expect(receiptThemeVars(receiptTheme('linen'))).not.toHaveProperty('--rc-header-bg');
    const gallery = receiptThemeVars(receiptTheme('gallery'));
    expect(gallery['--rc-header-bg']).toBe('#25262B');
    expect(gallery['--rc-barcode']).toBe('rgba(30, 30, 33, 0.84)');
    expect(Object.keys(gallery)).toHaveLength(16);
  });
});

describe('trip decor', () => {
  it.each([
    ['first trip even in rain at night and far', trip({ no: 1, weather: '小雨', endsAt: at(22), distanceM: 40_000 }), '初程彩蛋 · 第 0001 号纪念金票', '✨ 初程金票'],
    ['every fifth', trip({ no: 15 }), '逢五纪念 · 第 0015 号鎏金票', '✨ 第 15 趟纪念'],
    ['far by distance', trip({ no: 2, distanceM: 30_000 }), '远途漫游 · 跨出 30.0 公里', '✨ 远行金票'],
    ['far by band', trip({ no: 3, distanceM: 12_345, band: 4 }), '远途漫游 · 跨出 12.3 公里', '✨ 远行金票'],
  ])('gilds the %s', (_name, r, reason, badge) => {
    const d = tripReceiptDecor(r, 'auto');
    expect([d.spec.id, d.triggerReason, d.surpriseBadge, d.isSurprise, d.fortuneLabel]).toEqual(['gilded', reason, badge, true, '彩蛋duz附言']);
  });

  it('keeps the hidden egg off the first trip but gives it to later ones', () => {
    const egg = tripWithHash({ no: 2 }, (h) => h % 9 === 0);
    expect(tripReceiptDecor(egg, 'auto').triggerReason).toBe('隐藏彩蛋 · 偶遇限量拾光金票');
    const first = tripWithHash({ no: 1 }, (h) => h % 9 === 0);
    expect(tripReceiptDecor(first, 'auto').triggerReason).toBe('初程彩蛋 · 第 0001 号纪念金票');
  });

  const noEgg = (h: number) => h % 9 !== 0;
  it.each([
    ['rain beats night', { weather: '阵雨', endsAt: at(22) }, 'rainy', '天气触发 · 阵雨限定版'],
    ['night', { endsAt: at(23) }, 'nightlamp', '深夜归来 · 星夜提灯专列'],
    ['early morning', { endsAt: at(4) }, 'nightlamp', '深夜归来 · 星夜提灯专列'],
    ['dusk by the water', { endsAt: at(18), place: { category: 'water' } }, 'sunset', '黄昏归来 · 暮色晚霞限定'],
    ['a second visit to an old place', { visitNo: 2, place: { category: 'old' } }, 'oldtown', '旧地重游 · 第 2 次电车票'],
    ['a river in the name', { place: { name: '河边', category: 'other' } }, 'waterfront', '水岸目的地 · 清波蓝调票'],
    ['a green place', { place: { category: 'green' } }, 'botanical', '绿意目的地 · 植物标本笺'],
    ['wind in the weather', { weather: '大风' }, 'cloudpeak', '高处望远 · 云端航空票'],
    ['a museum', { place: { category: 'museum' } }, 'gallery', '展馆目的地 · 美术馆票根'],
    ['an old lane by name', { place: { name: '老巷', category: 'other' } }, 'oldtown', '旧城目的地 · 复古电车票'],
  ] as const)('themes %s', (_n, over, theme, reason) => {
    const base = { ...over, place: { ...trip().place, ...(over as { place?: object }).place } } as Partial<TripReceipt>;
    // Names with listed characters keep their name; others get a neutral one whose hash has no egg.
    const r = 'name' in ((over as { place?: object }).place ?? {}) ? trip(base) : tripWithHash(base, noEgg);
    const d = tripReceiptDecor(r, 'auto');
    expect([d.spec.id, d.triggerReason]).toEqual([theme, reason]);
  });

  it('takes linen for an even hash and sunset for an odd one on a short walk', () => {
    const base = { distanceM: 1500, endsAt: at(10), place: { category: 'other' } } as Partial<TripReceipt>;
    const even = tripReceiptDecor(tripWithHash(base, (h) => h % 2 === 0 && noEgg(h)), 'auto');
    const odd = tripReceiptDecor(tripWithHash(base, (h) => h % 2 === 1 && noEgg(h)), 'auto');
    expect([even.spec.id, even.triggerReason]).toEqual(['linen', '近处散步 · 温柔棉纸笺']);
    expect([odd.spec.id, odd.triggerReason]).toEqual(['sunset', '城中小游 · 暖阳便笺']);
  });

  it.each([
    [null, 1, '带回一段安静经历'],
    [{ name: '松果' }, 1, '带回 1 个收藏品 · 松果'],
    [{ name: '松果' }, 3, '再访拾得 · 松果'],
  ])('writes the total note for collectible %j on visit %d', (collectible, visitNo, note) => {
    expect(tripReceiptDecor(trip({ collectible, visitNo }), 'auto').totalNote).toBe(note);
  });

  it.each([
    ['gilded', true, '鎏金纪念版'],
    ['rainy', false, null],
  ])('fixes the preference %s for every trip', (pref, surprise, badge) => {
    for (const r of [trip({ no: 1 }), trip({ weather: '雪' }), trip({ no: 7, endsAt: at(23) })]) {
      const d = tripReceiptDecor(r, pref);
      expect([d.spec.id, d.isSurprise, d.surpriseBadge, d.triggerReason]).toEqual([pref, surprise, badge, `自选主题 · ${receiptTheme(pref).name}`]);
    }
  });

  it('treats a preference that is not an id as auto', () => {
    const r = trip({ no: 1 });
    expect(tripReceiptDecor(r, 'sparkly')).toEqual(tripReceiptDecor(r, 'auto'));
  });
});

describe('day decor', () => {
  it.each([
    ['no care and 9 hours at the computer', day({ careCount: 0, waterCount: 0, eyesCount: 0, waterMl: 0, activeMs: 9 * 3_600_000 }), true, 'nightlamp', '专注辛苦 · 暖灯慰劳票'],
    ['no care, off-work', day({ careCount: 0, waterCount: 0, eyesCount: 0, waterMl: 0 }), true, 'linen', '轻松留白 · 极简棉纸笺'],
    ['no care, yesterday', day({ careCount: 0, waterCount: 0, eyesCount: 0, waterMl: 0 }), false, 'linen', '昨日留白 · 温柔棉纸笺'],
    ['full care', day({ careCount: 6, waterCount: 3, eyesCount: 1, movementCount: 2, restCount: 2 }), true, 'gilded', '满格照顾 · 饮水/望远/活动/休息全齐'],
    ['a late off-work', day({ generatedAt: at(22) }), true, 'nightlamp', '深夜收工 · 星夜提灯版'],
    ['a late yesterday is not night', day({ generatedAt: at(22), waterCount: 4, waterMl: 0 }), false, 'waterfront', '水润满满 · 喝下 4 杯 水'],
    ['much water', day({ waterMl: 1200 }), true, 'waterfront', '水润满满 · 喝下 1200 ml 水'],
    ['all three', day({ movementCount: 1, careCount: 3 }), true, 'botanical', '三项均衡 · 植物标本笺'],
    ['an evening off-work', day({ generatedAt: at(18) }), true, 'sunset', '傍晚收工 · 暮色晚霞版'],
    ['rests', day({ restCount: 3 }), true, 'cloudpeak', '望远舒展 · 晴空航空票'],
  ])('themes %s', (_n, d, off, theme, reason) => {
    const decor = dailyReceiptDecor(d, off, 'auto', 'office');
    expect([decor.spec.id, decor.triggerReason]).toEqual([theme, reason]);
  });

  it.each([0, 5, 9, 12, 16, 21])('gives an off-work receipt printed at %s:29 no sunset paper by the draw', (hour) => {
    for (let ml = 0; ml < 40; ml++) {
      const d = dailyReceiptDecor(day({ waterMl: ml, generatedAt: at(hour) + 29 * 60_000 }), true, 'auto', 'office');
      expect(d.spec.id).not.toBe('sunset');
      expect(d.title).not.toBe('今日收工 · 正好赶上晚霞');
    }
  });

  it('still draws the sunset paper for a yesterday review', () => {
    const ids = new Set(Array.from({ length: 40 }, (_, ml) => dailyReceiptDecor(day({ waterMl: ml }), false, 'auto', 'office').spec.id));
    expect(ids.has('sunset')).toBe(true);
  });

  it('takes the minimal profile voice on an off-work receipt whatever the theme', () => {
    for (const pref of ['auto', 'gilded', 'rainy']) {
      const d = dailyReceiptDecor(day(), true, pref, 'minimal');
      expect([d.title, d.subtitle, d.sealTop, d.sealBottom]).toEqual(['今日用机与关怀汇总', '下班了，记得放松眼睛与肩颈', '今日', '今日账单']);
    }
  });

  it('titles a quiet yesterday from the linen list with its own subtitle', () => {
    const d = dailyReceiptDecor(day({ careCount: 0, waterCount: 0, eyesCount: 0, waterMl: 0, activeMs: 9 * 3_600_000 }), false, 'auto', 'office');
    expect(d.spec.id).toBe('nightlamp');
    expect(['昨天，也辛苦了。', '昨天留了一页温柔的白。', '昨天没记账，日子也照样过着。']).toContain(d.title);
    expect(d.subtitle).toBe('安静的一天');
  });

  it('fixes gilded as a surprise with its badge', () => {
    const d = dailyReceiptDecor(day(), false, 'gilded', 'office');
    expect([d.isSurprise, d.surpriseBadge, d.fortuneLabel, d.kickerSuffix]).toEqual([true, '鎏金纪念版', '彩蛋小签', '昨日关怀小票 · 拾光鎏金']);
  });

  it.each([
    [{ kind: 'offwork', lines: [] }, true],
    [{ kind: '', lines: ['今天已经很努力了，合上电脑去过自己的生活吧。'] }, true],
    [{ kind: 'yesterday', lines: ['昨天也不错'] }, false],
  ])('reads %j as off-work: %s', (d, want) => {
    expect(isOffworkDaily(d)).toBe(want);
  });
});

describe('week decor', () => {
  it.each([
    ['an empty week', week({ careCount: 0 }), 'linen', '松弛留白周 · 极简棉纸周刊'],
    ['20 care records', week({ careCount: 20, tripsPlaces: ['甲', '乙'] }), 'gilded', '满载关怀 · 本周照顾自己 20 次'],
    ['places before care', week({ careCount: 25, waterGoalDays: 6, tripsPlaces: ['甲', '乙', '丙'] }), 'gilded', '足迹丰盛 · 本周到过 3 处风景'],
    ['water days', week({ waterGoalDays: 5 }), 'gilded', '饮水高光 · 本周达标 5 天'],
    ['two places', week({ tripsPlaces: ['甲', '乙'] }), 'oldtown', '漫游周刊 · 去了 2 处真实风景'],
    ['a long week', week({ activeMs: 126_000_000 }), 'nightlamp', '长跑一周 · 暖灯慰劳周刊'],
    ['a watery week', week({ waterMl: 6000 }), 'waterfront', '水润一周 · 共饮 6000 ml'],
    ['a balanced week', week({ eyesCount: 3, movementCount: 3 }), 'botanical', '均衡生长 · 植物手账周刊'],
    ['many rests', week({ restCount: 10 }), 'cloudpeak', '懂得停顿 · 离屏休息 10 次'],
  ])('themes %s', (_n, w, theme, reason) => {
    const d = weeklyReceiptDecor(w, 'auto');
    expect([d.spec.id, d.triggerReason]).toEqual([theme, reason]);
  });

  it('gives the fixed gilded week its own badge and writes the range', () => {
    const d = weeklyReceiptDecor(week(), 'gilded');
    expect([d.surpriseBadge, d.subtitle, d.sealTop]).toEqual(['鎏金周刊', '2026-03-09 至 2026-03-15', '鎏金周刊']);
  });
});

describe('theme stats', () => {
  const receipts = [trip({ no: 1 }), trip({ no: 5 }), tripWithHash({ no: 2, endsAt: at(23) }, (h) => h % 9 !== 0)];
  it('counts receipts per theme', () => {
    expect(receiptThemeStats(receipts, 'auto')).toEqual({ unlockedCount: 2, totalCount: 10, counts: { gilded: 2, nightlamp: 1 } });
  });
  it('puts every receipt under a fixed preference', () => {
    expect(receiptThemeStats(receipts, 'botanical')).toEqual({ unlockedCount: 1, totalCount: 10, counts: { botanical: 3 } });
    expect(receiptThemeStats([], 'botanical').unlockedCount).toBe(0);
  });
});
