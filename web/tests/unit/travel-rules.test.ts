import { describe, expect, it } from 'vitest';
import {
  checkHomeForm,
  commandText,
  escapeStep,
  initialForm,
  locatedHint,
  looksOutsideChina,
  matchStamp,
  nextStageLine,
  originLine,
  progressPercent,
  receiptPopup,
  remainingText,
  resultSubline,
  souvenirPicture,
  souvenirText,
  speechLine,
  stageIndex,
  tripPhase,
} from '../../src/travel/rules';
import type { TravelHome, TripReceipt } from '../../src/types';

const HOME: TravelHome = { label: '家', city: '杭州', region: null, country: null, lat: 30.27, lon: 120.15, source: 'manual' };
const MIN = 60_000;

describe('trip phase', () => {
  const trip = { id: 't', startedAt: 1_000_000, endsAt: 1_000_000 + 100 * MIN };
  it.each([
    ['just left', 0, { arrived: false, returning: false, transit: 'outbound', backdrop: 'road-away' }, 6],
    ['half way', 50 * MIN, { arrived: false, returning: false, transit: 'outbound', backdrop: 'road-away' }, 50],
    ['at 0.7 turns home', 70 * MIN, { arrived: false, returning: true, transit: 'returning', backdrop: 'road-home' }, 70],
    ['nearly back is held at 94 %', 99 * MIN, { arrived: false, returning: true, transit: 'returning', backdrop: 'road-home' }, 94],
    ['at the end it has arrived', 100 * MIN, { arrived: true, returning: false, transit: 'arrived', backdrop: 'home' }, 100],
    ['long after', 400 * MIN, { arrived: true, returning: false, transit: 'arrived', backdrop: 'home' }, 100],
  ] as const)('%s', (_, offset, want, pct) => {
    const p = tripPhase(trip, trip.startedAt + offset);
    expect(p).toMatchObject(want);
    expect(progressPercent(p)).toBe(pct);
  });

  it('a clock before the start reads as progress 0, not negative', () => {
    const p = tripPhase(trip, trip.startedAt - 5 * MIN);
    expect(p.progress).toBe(0);
    expect(progressPercent(p)).toBe(6);
  });

  it('a zero-length trip neither divides by zero nor lingers', () => {
    const z = { startedAt: 5000, endsAt: 5000 };
    expect(tripPhase(z, 4999)).toMatchObject({ arrived: false, progress: 0, transit: 'outbound' });
    expect(tripPhase(z, 5000)).toMatchObject({ arrived: true, progress: 0 });
    expect(Number.isFinite(tripPhase(z, 5000).progress)).toBe(true);
  });

  it('no trip is home', () => {
    expect(tripPhase(null, 0)).toMatchObject({ active: false, transit: null, backdrop: 'home' });
  });
});

describe('remaining time', () => {
  it.each([
    [-1, '马上就回到木桥边啦'],
    [0, '马上就回到木桥边啦'],
    [59_999, '不到 1 分钟'],
    [60_000, '还有约 1 分钟'],
    [60_001, '还有约 2 分钟'],
    [59 * MIN + 1, '还有约 1 小时'],
    [60 * MIN, '还有约 1 小时'],
    [61 * MIN, '还有约 1 小时 1 分'],
    [150 * MIN - 1, '还有约 2 小时 30 分'],
  ])('%i ms', (ms, text) => expect(remainingText(ms)).toBe(text));
});

describe('speech line', () => {
  const phase = (offset: number | null) =>
    offset === null ? tripPhase(null, 0) : tripPhase({ startedAt: 0, endsAt: 100 * MIN }, offset * MIN);
  const base = { home: HOME, editing: false, todayVitality: 20, receiptCount: 3, stage: 2 };
  it.each([
    ['arrived', { phase: phase(100) }, '“我顺着木桥回来啦！挎包里揣着刚打出来的小票，快撕下来看看～”'],
    ['just out', { phase: phase(29) }, '“刚背着小包沿着林间小路出发啦，正迎着微风替你去逛逛呢，你安心忙手头的事吧！”'],
    ['returning', { phase: phase(70) }, '“逛得心满意足，正揣着路边拾到的小物迎面顺着小路往回赶呢，马上就能见到你啦！”'],
    ['out otherwise', { phase: phase(30) }, '“已经走出一大截路啦，路边的树影和微风都很舒服，回来给你带一张小票～”'],
    ['no home', { phase: phase(null), home: null }, '“把你想出发的城市贴在行李牌上，我就顺着前面那座木桥替你去真实世界逛逛～”'],
    ['editing', { phase: phase(null), editing: true }, '“把你想出发的城市贴在行李牌上，我就顺着前面那座木桥替你去真实世界逛逛～”'],
    ['first trip short of 4', { phase: phase(null), todayVitality: 3, receiptCount: 0, stage: 0 }, '“小挎包都收拾好啦！记一次喝水或远眺攒够 4 点今日活力，我就从家出发去本地漫步～”'],
    ['first trip with 4', { phase: phase(null), todayVitality: 4, receiptCount: 0, stage: 0 }, '“小挎包收拾妥当啦！我现在是幼年，点一下就能从家出发去本地漫步～”'],
    ['later trip short of 12', { phase: phase(null), todayVitality: 11 }, '“小挎包都收拾好啦！日常出发需要 12 点今日活力，照顾自己几次攒够了就去省内周边～”'],
    ['ready at stage 4', { phase: phase(null), stage: 4 }, '“小挎包收拾妥当啦！我现在是成熟期，点一下就能从家出发去全球漫游～”'],
  ] as const)('%s', (_, over, line) => {
    expect(speechLine({ ...base, ...over } as Parameters<typeof speechLine>[0])).toBe(line);
  });
});

describe('stage', () => {
  it.each([
    [undefined, 0],
    [null, 0],
    ['x', 0],
    [-3, 0],
    [2.9, 2],
    [4, 4],
    [9, 4],
  ])('%j reads as %i', (v, i) => expect(stageIndex(v)).toBe(i));

  it.each([
    [0, 120, 40, '按成长阶段自动解锁 · 再累计 80 活力升至「成长期」解锁「全城探索」'],
    [3, 900, 1200, '按成长阶段自动解锁 · 再累计 0 活力升至「成熟期」解锁「全球漫游」'],
    [1, null, 40, '按成长阶段自动解锁 · 再累计 0 活力升至「少年期」解锁「省内周边」'],
    [4, null, 5000, '已解锁全部旅行范围 · 今日活力达 56 点时有机会飞往世界地标'],
  ] as const)('next line at stage %i', (stage, next, cumulative, line) => {
    expect(nextStageLine(stage, next, cumulative)).toBe(line);
  });
});

describe('home form', () => {
  it.each([
    ['no city', null, { label: '家', city: '上海', lat: '31.23', lon: '121.47', source: 'manual' }],
    ['blank city', '   ', { label: '家', city: '上海', lat: '31.23', lon: '121.47', source: 'manual' }],
    ['a stamp city with 市', ' 杭州市 ', { label: '杭州', city: '杭州', lat: '30.27', lon: '120.15', source: 'manual' }],
    ['a district inside a stamp city', '成都高新区', { label: '成都', city: '成都', lat: '30.57', lon: '104.07', source: 'manual' }],
    ['a city without a stamp', ' 苏州 ', { label: '家', city: '苏州', lat: '31.23', lon: '121.47', source: 'manual' }],
    ['just 市', '市', { label: '家', city: '市', lat: '31.23', lon: '121.47', source: 'manual' }],
  ] as const)('opens with %s', (_, userCity, form) => {
    expect(initialForm(null, userCity)).toEqual(form);
  });

  it('opens with the home over the user city', () => {
    expect(initialForm({ ...HOME, lat: 30.2, lon: 120, source: '' }, '北京')).toEqual({ label: '家', city: '杭州', lat: '30.20', lon: '120.00', source: 'manual' });
  });

  it('matches a stamp only when the city names one', () => {
    expect(matchStamp('北京市')?.city).toBe('北京');
    expect(matchStamp('京')).toBeNull();
  });

  const form = (over: Partial<Record<'label' | 'city' | 'lat' | 'lon', string>>) => ({ label: '家', city: '杭州', lat: '30.27', lon: '120.15', source: 'manual', ...over });
  it.each([
    ['valid', {}, { ok: true, label: '家', city: '杭州', lat: 30.27, lon: 120.15 }],
    ['trimmed texts', { label: ' 家 ', city: ' 杭州 ' }, { ok: true, label: '家', city: '杭州' }],
    ['empty latitude reads as 0', { lat: '' }, { ok: true, lat: 0 }],
    ['edge values', { lat: '-90', lon: '180' }, { ok: true, lat: -90, lon: 180 }],
    ['latitude 91', { lat: '91' }, { ok: false, error: '需要一个有效的经纬度' }],
    ['longitude -180.5', { lon: '-180.5' }, { ok: false, error: '需要一个有效的经纬度' }],
    ['not a number', { lat: '30,2' }, { ok: false, error: '需要一个有效的经纬度' }],
    ['infinity', { lon: 'Infinity' }, { ok: false, error: '需要一个有效的经纬度' }],
    ['label of spaces', { label: '   ' }, { ok: false, error: '先写一个出发地名称' }],
    ['blank city', { city: '' }, { ok: false, error: '先写一个出发地名称' }],
    ['coordinates are checked first', { label: ' ', lat: '91' }, { ok: false, error: '需要一个有效的经纬度' }],
  ] as const)('%s', (_, over, want) => {
    expect(checkHomeForm(form(over))).toMatchObject(want);
  });
});

describe('located place', () => {
  it.each([
    ['', 31.2, 121.5, false],
    ['CN', 31.2, 121.5, false],
    [' China ', 31.2, 121.5, false],
    ['中华人民共和国', 31.2, 121.5, false],
    ['JP', 31.2, 121.5, true],
    ['中国', 17.9, 121.5, true],
    ['', 54.1, 100, true],
    ['cn', 40, 72.9, true],
    [null, 40, 135.1, true],
    ['cn', 18, 73, false],
  ] as const)('country %j at %f,%f outside: %s', (country, lat, lon, out) => {
    expect(looksOutsideChina(country, lat, lon)).toBe(out);
  });

  it('names the city, else the label, and warns about a proxy abroad', () => {
    expect(locatedHint({ label: 'x', city: '杭州', country: 'CN', lat: 30, lon: 120 })).toBe('已填入 杭州（城市级大致位置），确认后就能出发。');
    expect(locatedHint({ label: 'Tokyo', city: '', country: 'JP', lat: 35.7, lon: 139.7 })).toBe(
      '已填入 Tokyo（城市级大致位置），确认后就能出发。 若开启了代理或 VPN，定位可能偏移，可直接点上方城市贴纸或搜索手动修改。',
    );
  });

  it('joins a result line from what it has', () => {
    expect(resultSubline('杭州', '浙江')).toBe('杭州 · 浙江');
    expect(resultSubline('', '浙江')).toBe('浙江');
    expect(resultSubline(null, null)).toBe('');
  });
});

describe('origin line', () => {
  it.each([
    [{ ...HOME }, '出发地：家 · 杭州 · 来源：手动设定'],
    [{ ...HOME, label: '杭州', source: 'ip' }, '出发地：杭州 · 来源：网络大致位置'],
    [{ ...HOME, city: '', source: 'system' }, '出发地：家 · 来源：当前位置'],
  ])('%j', (home, line) => expect(originLine(home)).toBe(line));
});

describe('receipt pop-up', () => {
  const r = (no: number, over: Partial<TripReceipt> = {}) => ({ no, tripId: `trip_${no}`, tornAt: null, ...over }) as TripReceipt;
  it.each([
    ['nothing printed', [], 0, {}, { kind: 'none' }],
    ['the newest untorn receipt on a fresh visit', [r(3), r(2)], 0, {}, { kind: 'show' }],
    ['a torn newest receipt', [r(3, { tornAt: 5 })], 0, {}, { kind: 'none' }],
    ['already shown', [r(3)], 3, {}, { kind: 'none' }],
    ['the desktop window shows it', [r(3)], 0, { active: true, tripId: 'trip_3' }, { kind: 'seen', no: 3 }],
    ['the desktop window shows another', [r(3)], 0, { active: true, tripId: 'trip_2' }, { kind: 'show' }],
    ['the desktop window is closed', [r(3)], 0, { active: false, tripId: 'trip_3' }, { kind: 'show' }],
  ] as const)('%s', (_, list, last, win, want) => {
    expect(receiptPopup(list as readonly TripReceipt[], last, win)).toMatchObject(want);
  });
});

describe('escape', () => {
  const none = { receiptShown: false, printing: false, bookOpen: false, boxOpen: false, editing: false, homeSet: false };
  it.each([
    ['a receipt at rest is torn', { receiptShown: true, bookOpen: true }, 'tear'],
    ['a printing receipt holds', { receiptShown: true, printing: true, bookOpen: true }, 'closeBook'],
    ['a printing receipt alone does nothing', { receiptShown: true, printing: true }, 'none'],
    ['the book closes before the box', { bookOpen: true, boxOpen: true }, 'closeBook'],
    ['the box', { boxOpen: true, editing: true, homeSet: true }, 'closeBox'],
    ['editing a set home', { editing: true, homeSet: true }, 'stopEditing'],
    ['editing without a home leaves', { editing: true }, 'leave'],
    ['nothing open leaves', {}, 'leave'],
  ] as const)('%s', (_, over, step) => expect(escapeStep({ ...none, ...over })).toBe(step));
});

describe('souvenirs and failures', () => {
  it.each([
    ['water', 'prop-stone.png'],
    ['green', 'prop-pinecone.png'],
    ['high', 'prop-pinecone.png'],
    ['old', 'prop-postcard.png'],
    ['museum', 'prop-postcard.png'],
    ['city', 'travel.png'],
    [undefined, 'travel.png'],
  ])('%s is drawn as %s', (family, art) => expect(souvenirPicture(family)).toBe(art));

  it('hides an empty text and the stock disclaimer', () => {
    expect(souvenirText('')).toBeNull();
    expect(souvenirText('按那个地方画的小物，不声称是实物样本。')).toBeNull();
    expect(souvenirText('湖边捡的')).toBe('湖边捡的');
  });

  it.each([
    ['它还在外面，等它回来再出发', '它还在外面，等它回来再出发'],
    ['', 'fallback'],
    [new Error('bridge 未就绪'), 'bridge 未就绪'],
    [{ code: 1 }, 'fallback'],
    [null, 'fallback'],
  ])('a failure %j shows its text or the fallback', (err, text) => expect(commandText(err, 'fallback')).toBe(text));
});
