import { describe, expect, it, vi } from 'vitest';
import { rewriteAlias, surfaceFromHash } from '../../src/app/route';
import { clockTimeOfDay, timeOfDay } from '../../src/app/timeOfDay';
import { errorText } from '../../src/lib/errors';
import { readStorage, writeStorage } from '../../src/lib/storage';
import { stringHash } from '../../src/lib/hash';

const at = (h: number, m: number) => new Date(2026, 5, 1, h, m).getTime();

describe('surfaces and routes', () => {
  it.each([
    ['#cloud', 'cloud', false],
    ['#cloud?silent=1', 'cloud', true],
    ['#cloud-preview', 'cloud-preview', false],
    ['#receipt', 'receipt', false],
    ['#main', 'main', false],
    ['#settings', 'main', false],
    ['', 'main', false],
    ['#cloudy', 'main', false],
  ])('hash %j selects %s', (hash, surface, silent) => {
    expect(surfaceFromHash(hash)).toEqual({ surface, silent });
  });

  it.each([
    [{ page: 'journal' }, { page: 'life', param: 'book:home' }],
    [{ page: 'today', param: 'x' }, { page: 'life', param: 'book:home' }],
    [{ page: 'review' }, { page: 'life', param: 'book:review' }],
    [{ page: 'growth' }, { page: 'life', param: 'book:growth' }],
    [{ page: 'records' }, { page: 'life', param: 'book:records' }],
    [{ page: 'recovery' }, { page: 'life', param: 'book:records' }],
    [{ page: 'record', param: 'evt_1' }, { page: 'life', param: 'book:record:evt_1' }],
    [{ page: 'record', param: null }, { page: 'life', param: 'book:records' }],
    [{ page: 'action', param: 'eyes' }, { page: 'life', param: 'action:eyes' }],
    [{ page: 'action' }, { page: 'life', param: 'action:water' }],
    [{ page: 'settings', param: 'ai' }, null],
    [{ page: 'life' }, null],
  ])('alias %j', (route, expected) => {
    expect(rewriteAlias(route)).toEqual(expected);
  });
});

describe('time of day', () => {
  it.each([
    [18, 29, 'day'],
    [18, 30, 'dusk'],
    [19, 59, 'dusk'],
    [20, 0, 'night'],
    [5, 59, 'night'],
    [6, 0, 'day'],
    [0, 0, 'night'],
  ])('%i:%i is %s', (h, m, tod) => {
    expect(clockTimeOfDay(at(h, m))).toBe(tod);
  });

  it('takes the URL first, then the stored override, then the theme, then the clock', () => {
    expect(timeOfDay(at(12, 0), 'auto', '?timeOfDay=night')).toBe('night');
    expect(timeOfDay(at(12, 0), 'auto', '?timeOfDay=noon')).toBe('day');
    localStorage.setItem('tide:theme', 'dusk');
    expect(timeOfDay(at(12, 0), 'night', '')).toBe('dusk');
    expect(timeOfDay(at(12, 0), 'night', '?timeOfDay=day')).toBe('day');
    localStorage.setItem('tide:theme', 'sunset');
    expect(timeOfDay(at(12, 0), 'night', '')).toBe('night');
    expect(timeOfDay(at(21, 0), 'day', '')).toBe('day');
    expect(timeOfDay(at(12, 0), 'dusk', '')).toBe('day');
    expect(timeOfDay(at(18, 45), 'auto', '')).toBe('dusk');
  });
});

describe('errors, storage and hashing', () => {
  it.each([
    ['保存失败，未写入：磁盘已满', '保存失败，未写入：磁盘已满'],
    [new Error('bridge 未就绪'), 'bridge 未就绪'],
    [['时间段之间不能重叠'], '操作失败，请重试'],
    [{ code: 1 }, '操作失败，请重试'],
    [undefined, '操作失败，请重试'],
  ])('errorText(%j)', (err, text) => {
    expect(errorText(err, '操作失败，请重试')).toBe(text);
  });

  it('ignores a storage that throws', () => {
    const get = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    const set = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(readStorage('tide:theme')).toBeNull();
    expect(() => writeStorage('tide:theme', 'day')).not.toThrow();
    get.mockRestore();
    set.mockRestore();
  });

  it('hashes UTF-16 code units modulo 2^32', () => {
    expect(stringHash('')).toBe(0);
    expect(stringHash('a')).toBe(97);
    expect(stringHash('ab')).toBe(97 * 31 + 98);
    // Long texts wrap instead of losing precision.
    let h = 0;
    const text = '忙半天啦，陪我喝口温水？'.repeat(20);
    for (const ch of text) h = Number((BigInt(h) * 31n + BigInt(ch.charCodeAt(0))) % 4294967296n);
    expect(stringHash(text)).toBe(h);
  });
});
