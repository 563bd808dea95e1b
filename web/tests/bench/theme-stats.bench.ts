import { bench, describe } from 'vitest';
import { receiptThemeStats } from '../../src/receipts/decor';
import type { TripReceipt } from '../../src/types';

const CATS = ['water', 'green', 'high', 'old', 'museum', 'city', 'other'];
const receipts: TripReceipt[] = Array.from({ length: 1000 }, (_, i) => ({
  no: i + 1,
  place: { name: `地点${i}号${'水林山馆巷'[i % 5]}`, category: CATS[i % 7], lat: 30 + i / 1000, lon: 120 + i / 1000 },
  endsAt: Date.UTC(2026, 0, 1) + i * 3_700_000,
  visitNo: (i % 3) + 1,
  weather: i % 11 === 0 ? '小雨' : '晴',
  distanceM: 500 + ((i * 997) % 40_000),
  band: (i % 5) + 1,
  collectible: null,
}));

describe('theme atlas', () => {
  bench('receiptThemeStats over 1,000 trip receipts', () => {
    receiptThemeStats(receipts, 'auto');
  });
});
