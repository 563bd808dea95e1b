// Snapshots for the receipt and onboarding tests.
import { local, snapshot } from './harness.mjs';

const NOW = local(2026, 12, 14, 19, 0);
const BLOCK = { active: false, queued: false, receipt: null, daily: null, weekly: null, offworkPrintedToday: false };

const daily = {
  date: '2026-12-14', generatedAt: NOW, careCount: 3, waterCount: 2, waterMl: 550, eyesCount: 1, movementCount: 1,
  activeMs: 5 * 3_600_000, longestActiveMs: 3_000_000, restCount: 2, restMs: 900_000, vitalityEarned: 9, kind: 'offwork', goalNudges: [],
  lines: ['今天已经很努力了，合上电脑去过自己的生活吧。', '今天一共停下来照顾了自己 3 次，喝了 550 ml 水，每一回都让身体缓了缓。'],
};
const weekly = {
  weekStart: '2026-12-14', weekEnd: '2026-12-20', generatedAt: NOW, careCount: 3, waterCount: 2, waterMl: 550, waterGoalDays: 0,
  eyesCount: 1, movementCount: 1, activeMs: 5 * 3_600_000, longestActiveMs: 3_000_000, restCount: 2, vitalityEarned: 9, tripsPlaces: [],
  lines: ['这一周记下了 3 次对自己的照顾。'],
};
const PLACES = [
  { name: '西湖断桥', category: 'water' },
  { name: '植物园', category: 'green' },
  { name: '南宋御街', category: 'old' },
];
const trip = (no) => ({
  no, tripId: `trip_${no}`, place: { ...PLACES[no - 1], lat: 30.25, lon: 120.15, admin: '浙江省', country: '中国' }, distanceM: 2400,
  bearingDeg: 45, cost: 10, todayLeft: 20, growth: 100, startedAt: NOW - 86_400_000 * no - 2_700_000, endsAt: NOW - 86_400_000 * no,
  originLabel: '家', experience: ['慢慢走了一圈。'], collectible: no === 2 ? { name: '松果' } : null, visitNo: 1, band: 2, durationMs: 2_700_000, weather: null,
});

export function receiptFixtures() {
  const base = (over) => snapshot(NOW, { receipt: BLOCK, travel: { desktopReceipt: true, receipts: [] }, ...over });
  const idle = base({});
  const trips = base({ travel: { desktopReceipt: true, receipts: [trip(1), trip(2), trip(3)] } });
  return {
    offwork: base({ receipt: { ...BLOCK, active: true, daily, offworkPrintedToday: true } }),
    weekly: base({ receipt: { ...BLOCK, active: true, weekly } }),
    trips,
    trip: { shown: { ...trips, receipt: { ...BLOCK, active: true, receipt: trip(3) } } },
    fresh: {
      snapshot: { ...idle, onboardingDone: false, settings: { ...idle.settings, nickname: '我的伙伴' }, capabilities: { notifications: 'prompt', detection: 'available' } },
      afterDismiss: base({ receipt: { ...BLOCK, offworkPrintedToday: true } }),
    },
  };
}
