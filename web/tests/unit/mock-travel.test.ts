import { describe, expect, it } from 'vitest';
import { simulate, simulatedReply, simulatedSnapshot } from '../../src/mock/simulated';
import type { CommandName } from '../../src/bridge/commands';
import type { HomeFix, Snapshot, TravelCandidate } from '../../src/types';

const NOW = Date.UTC(2026, 11, 14, 7, 0);
const refusal = (fn: () => unknown): unknown => {
  try {
    fn();
  } catch (e) {
    return e;
  }
  return null;
};
const withHome = (s: Snapshot = simulatedSnapshot(NOW)) =>
  simulate(s, 'travel_set_home', { label: ' 家 ', city: '杭州', lat: 30.274, lon: 120.155, source: 'manual' }, NOW);

describe('the simulated travel commands', () => {
  it.each([
    ['set_home without a name', 'travel_set_home', { label: ' ', city: '杭州', lat: 1, lon: 1, source: 'manual' }, '出发地需要一个真实坐标与名称'],
    ['set_home off the map', 'travel_set_home', { label: '家', city: '杭州', lat: 91, lon: 1, source: 'manual' }, '出发地需要一个真实坐标与名称'],
    ['set_home from nowhere', 'travel_set_home', { label: '家', city: '杭州', lat: 1, lon: 1, source: 'gps' }, '出发地来源不正确'],
    ['a start without a home', 'travel_start_random', { nonce: 1 }, '先告诉它从哪儿出发'],
    ['a refresh without a home', 'travel_refresh_candidates', {}, '先告诉它从哪儿出发'],
    ['keeping a place without a home', 'travel_keep_place', { place: {} }, '先设定出发地'],
    ['calling back nobody', 'travel_cancel', { tripId: 'x' }, '它不在外面'],
    ['settling nothing', 'travel_settle', { tripId: 'x' }, '找不到这趟旅行'],
    ['an unknown scope', 'travel_set_scope', { scope: 'moon' }, '未知的出门范围'],
  ] satisfies [string, CommandName, object, string][])('refuses %s', (_, command, args, sentence) => {
    expect(refusal(() => simulate(simulatedSnapshot(NOW), command, args, NOW))).toBe(sentence);
  });

  it('keeps a home rounded to two decimals and answers the lookups without storing', () => {
    const s = withHome();
    expect(s.travel?.home).toMatchObject({ label: '家', city: '杭州', lat: 30.27, lon: 120.16, source: 'manual' });
    const fix = simulatedReply(s, 'travel_locate_home', {}, NOW)?.reply as HomeFix;
    expect(fix).toMatchObject({ source: 'ip', country: '中国' });
    const found = simulatedReply(s, 'travel_search_home', { query: ' 杭州 ' }, NOW)?.reply as HomeFix[];
    expect(found.map((f) => f.label)).toEqual(['杭州', '西湖']);
    expect(refusal(() => simulatedReply(s, 'travel_search_home', { query: '  ' }, NOW))).toBe('先输入城市或街区名');
    expect(refusal(() => simulatedReply(s, 'travel_search_home', { query: '火星' }, NOW))).toBe('没搜到这个地名，换个写法试试');
    expect(simulatedReply(s, 'get_snapshot', {}, NOW)).toBeNull();
  });

  it('starts a trip, refuses a second and an early settle, settles it into a receipt and tears it', () => {
    let s = withHome();
    s = simulate(s, 'travel_start_random', { nonce: 3 }, NOW);
    const trip = s.travel!.active!;
    expect(trip).toMatchObject({ status: 'away', startedAt: NOW, cost: 4 });
    expect(s.travel!.todayVitality).toBe(8);
    expect(s.travel!.candidates!.some((c: TravelCandidate) => c.providerId === (trip.place as { providerId?: string }).providerId)).toBe(true);
    expect(refusal(() => simulate(s, 'travel_start_random', { nonce: 4 }, NOW))).toBe('它还在外面，等它回来再出发');
    expect(refusal(() => simulate(s, 'travel_settle', { tripId: trip.id }, NOW + 1000))).toBe('还没到回来的时间');

    const back = Number(trip.endsAt);
    s = simulate(s, 'travel_settle', { tripId: trip.id }, back);
    expect(s.travel!.active).toBeNull();
    expect(s.travel!.receipts!.map((r) => [r.no, r.tripId, r.tornAt])).toEqual([[1, trip.id, null]]);
    expect(s.travel!.collectibles).toHaveLength(1);
    s = simulate(s, 'travel_tear', { tripId: trip.id }, back + 5);
    expect(s.travel!.receipts![0].tornAt).toBe(back + 5);
  });

  it('calls a trip back within five minutes and returns its vitality', () => {
    let s = simulate(withHome(), 'travel_start_random', { nonce: 0 }, NOW);
    const id = s.travel!.active!.id;
    expect(refusal(() => simulate(s, 'travel_cancel', { tripId: id }, NOW + 300_001))).toBe('已经走远了，叫不回来；它会按计划回来');
    s = simulate(s, 'travel_cancel', { tripId: id }, NOW + 300_000);
    expect(s.travel!.active).toBeNull();
    expect(s.travel!.todayVitality).toBe(12);
  });

  it('asks for more vitality with the shortfall', () => {
    const s = withHome();
    s.travel!.todayVitality = 1;
    expect(refusal(() => simulate(s, 'travel_start_random', { nonce: 0 }, NOW))).toBe('今天还差 3 点活力；先记一次关怀');
  });
});
