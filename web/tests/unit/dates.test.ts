import { describe, expect, it } from 'vitest';
import {
  addDays, dateKeyPlain, dayKey, dayStartMs, formatClock, formatKeyMonthDay, formatMinutes, formatMonthDay,
  formatMonthDayClock, formatSeconds, graphemeCount, weekStartKey,
} from '../../src/lib/dates';

// The test script pins TZ=Asia/Shanghai.
const at = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s).getTime();

describe('date helpers', () => {
  it('runs in the pinned zone', () => {
    expect(new Date(0).getTimezoneOffset()).toBe(-480);
  });

  it('formats clocks and month-days', () => {
    expect(formatClock(at(2026, 3, 5, 7, 4))).toBe('07:04');
    expect(formatMonthDay(at(2026, 3, 5))).toBe('3月5日');
    expect(formatMonthDayClock(at(2026, 12, 31, 23, 59))).toBe('12月31日 23:59');
    expect(dateKeyPlain(at(2026, 3, 5))).toBe('2026-3-5');
    expect(formatKeyMonthDay('2026-03-05')).toBe('3月5日');
  });

  it.each([
    [0, '0 分钟'],
    [29_999, '0 分钟'],
    [30_000, '1 分钟'],
    [59 * 60_000, '59 分钟'],
    [60 * 60_000, '1 小时'],
    [90 * 60_000, '1 小时 30 分钟'],
    [120 * 60_000, '2 小时'],
  ])('formatMinutes(%i) = %s', (ms, text) => {
    expect(formatMinutes(ms)).toBe(text);
  });

  it.each([
    [-5000, '0 秒'],
    [59_999, '59 秒'],
    [60_000, '1 分钟'],
    [3_599_999, '59 分钟'],
    [3_600_000, '1 小时'],
    [5_400_000, '1 小时 30 分钟'],
  ])('formatSeconds(%i) = %s', (ms, text) => {
    expect(formatSeconds(ms)).toBe(text);
  });

  it.each([
    ['before the cutoff counts to the day before', at(2026, 3, 5, 3, 59), 4, '2026-03-04'],
    ['at the cutoff starts the day', at(2026, 3, 5, 4, 0), 4, '2026-03-05'],
    ['a cutoff above 6 is clamped to 6', at(2026, 3, 5, 6, 30), 9, '2026-03-05'],
    ['a negative cutoff counts as 0', at(2026, 3, 5, 0, 10), -3, '2026-03-05'],
    ['a fractional cutoff is rounded', at(2026, 3, 5, 1, 30), 1.6, '2026-03-04'],
  ])('dayKey: %s', (_, ms, cutoff, key) => {
    expect(dayKey(ms, cutoff)).toBe(key);
  });

  it('finds the Monday of the logical week', () => {
    expect(weekStartKey(at(2026, 12, 13, 12))).toBe('2026-12-07'); // a Sunday
    expect(weekStartKey(at(2026, 12, 14, 1), 2)).toBe('2026-12-07'); // Monday 01:00 still Sunday
    expect(weekStartKey(at(2026, 12, 14, 9))).toBe('2026-12-14');
  });

  it('adds days across months and years', () => {
    expect(addDays('2026-12-31', 1)).toBe('2027-01-01');
    expect(addDays('2026-03-01', -1)).toBe('2026-02-28');
    expect(dayStartMs('2026-03-05')).toBe(at(2026, 3, 5));
  });

  it('counts user-perceived characters', () => {
    expect(graphemeCount('')).toBe(0);
    expect(graphemeCount('小水獭')).toBe(3);
    expect(graphemeCount('🇨🇳🇯🇵')).toBe(2);
    expect(graphemeCount('👨‍👩‍👧e\u0301')).toBe(2);
  });
});
