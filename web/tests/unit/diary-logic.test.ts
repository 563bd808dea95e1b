import { afterEach, describe, expect, it } from 'vitest';
import {
  backfillArgs,
  coasters,
  cupSize,
  dailyGoal,
  dayTitle,
  letterStatus,
  letterStep,
  nudgeLine,
  offworkReached,
  pageOf,
  parseLocalInput,
  recordLine,
  recordStamp,
  reviseArgs,
  sourceLabel,
  stackIndex,
  timeSince,
  toLocalInput,
  waterBarPercent,
  weekBarLabel,
  kindTitle,
  revisionKinds,
} from '../../src/diary/logic';
import type { CareType } from '../../src/types';
import { clearNoteDraft, followStoredNote, keepNoteDraft, todayDraft } from '../../src/diary/bookState';

// The test script pins TZ=Asia/Shanghai.
const at = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s).getTime();

describe('record lines and stamps', () => {
  it.each<[CareType[], number | null, string | null, string, string]>([
    [[], null, null, '离开电脑，给自己留了一小段空白', 'rest'],
    [['water'], 330, null, '喝了一杯 330 ml 温水', 'water'],
    [['water'], null, null, '端起杯子润了润嗓子', 'water'],
    [['movement', 'eyes', 'water'], 200, '会后', '喝了一杯 200 ml 温水，还往窗外远处望了一会儿，还起身伸展了肩颈（会后）', 'water'],
    [['movement', 'eyes'], null, null, '往窗外远处望了一会儿，还起身伸展了肩颈', 'eyes'],
    [['movement'], null, '<b>x</b>', '起身伸展了肩颈（<b>x</b>）', 'movement'],
  ])('%j %s %s', (types, amountMl, note, line, stamp) => {
    expect(recordLine({ types, amountMl, note })).toBe(line);
    expect(recordStamp({ types })).toBe(stamp);
  });
});

describe('goal nudges', () => {
  const n = (daysPast: number, scope = 'day') => ({ text: '早点睡', scope, daysPast });
  it.each([
    [n(0), 0, '你今天写下「早点睡」，还没做也没关系，我一直替你记着。'],
    [n(0, 'week'), 1, '「早点睡」是你这周想做的事，想到了就顺手做一下吧。'],
    [n(0), 3, '「早点睡」我一直没忘，等你哪天有空，我们一起把它做掉。'],
    [n(0, 'week'), 4, '你这周写下「早点睡」，还没做也没关系，我一直替你记着。'],
    [n(2), 2, '我还记着你想做的「早点睡」，哪天有空我们把它做掉。'],
    [n(1), 7, '「早点睡」先放在这儿，你什么时候想起来了都算数。'],
    [n(1), -1, '那件「早点睡」还在等你，不用急，挑个顺手的时候就好。'],
  ])('%j at %i', (nudge, i, line) => {
    expect(nudgeLine(nudge, i)).toBe(line);
  });
});

describe('source labels', () => {
  it.each([
    [{ source: 'import', confirmedByUser: false }, '导入'],
    [{ source: 'systemInferred', confirmedByUser: false }, '系统检测 · 待确认'],
    [{ source: 'user', confirmedByUser: false }, '待确认'],
    [{ source: 'systemInferred', confirmedByUser: true, confirmation: 'away' }, '系统检测 · 离开后确认'],
    [{ source: 'systemInferred', confirmedByUser: true, confirmation: 'manual' }, '系统检测 · 用户补充确认'],
    [{ source: 'user', confirmedByUser: true, confirmation: 'guide' }, '引导后确认'],
    [{ source: 'away', confirmedByUser: true, confirmation: 'away' }, '离开后确认'],
    [{ source: 'user', confirmedByUser: true, confirmation: 'backfill' }, '手动记录'],
  ])('%j', (e, label) => {
    expect(sourceLabel(e)).toBe(label);
  });

  it('titles and revision names', () => {
    expect(kindTitle(['movement', 'water'])).toBe('喝水 · 活动');
    expect(kindTitle([])).toBe('离开屏幕歇了一会');
    expect(revisionKinds(['eyes', 'water'])).toBe('喝水、远眺');
    expect(revisionKinds(null)).toBe('仅离开');
  });
});

describe('time since', () => {
  it.each([
    [undefined, '暂无记录'],
    [{ recorded: false, elapsedMs: 5 }, '暂无记录'],
    [{ recorded: true, elapsedMs: 59_999 }, '刚刚'],
    [{ recorded: true, elapsedMs: 60_000 }, '1 分'],
    [{ recorded: true, elapsedMs: 59 * 60_000 + 59_999 }, '59 分'],
    [{ recorded: true, elapsedMs: 60 * 60_000 }, '1 小时'],
    [{ recorded: true, elapsedMs: 1439 * 60_000 }, '23 小时'],
    [{ recorded: true, elapsedMs: 1440 * 60_000 }, '1 天'],
    [{ recorded: true, elapsedMs: 5 * 1440 * 60_000 + 1 }, '5 天'],
  ])('%j', (item, text) => {
    expect(timeSince(item)).toBe(text);
  });
});

describe('letters', () => {
  it.each([
    [{ completed: true, started: true, step: 3, stepCount: 4 }, '已读完'],
    [{ started: true, step: 0, stepCount: 4 }, '读到第 1 / 4 页'],
    [{ started: true, step: 4, stepCount: 4 }, '读到第 4 / 4 页'],
    [{ unlocked: true, step: 0, stepCount: 4 }, '可翻开'],
    [{ step: 0, stepCount: 4 }, '待解锁'],
  ])('%j', (j, status) => {
    expect(letterStatus(j)).toBe(status);
  });

  it('shows a step within the pages it has', () => {
    expect(letterStep({ step: 5, stepCount: 4 })).toBe(3);
    expect(letterStep({ step: 1, stepCount: 0 })).toBe(0);
  });
});

describe('coasters', () => {
  it.each([
    [250, ['150 ml', '我的杯 250ml', '350 ml', '500 ml']],
    [350, ['150 ml', '我的杯 350ml', '500 ml']],
    [600, ['150 ml', '350 ml', '500 ml', '我的杯 600ml']],
    [100, ['我的杯 100ml', '150 ml', '350 ml', '500 ml']],
  ])('cup %i', (cup, labels) => {
    expect(coasters(cup).map((c) => c.label)).toEqual(labels);
  });

  it.each([
    [undefined, 250, 1700],
    [{ care: { water: { cupMl: 0, dailyMl: 0 } } }, 250, 1700],
    [{ care: { water: { cupMl: 2000, dailyMl: 9000 } } }, 800, 5000],
    [{ care: { water: { cupMl: 330.4, dailyMl: 100 } } }, 330, 500],
  ])('cup and goal of %j', (settings, cup, goal) => {
    expect(cupSize(settings)).toBe(cup);
    expect(dailyGoal(settings)).toBe(goal);
  });
});

describe('off-work time', () => {
  it.each([
    [18, 0, 17, false],
    [18, 0, 18, true],
    [18, 0, 23, true],
    [18, 0, 0, false],
    [1, 4, 0, false],
    [1, 4, 1, true],
    [1, 4, 3, true],
    [1, 4, 4, false],
    [1, 4, 23, false],
  ])('off at %i, cutoff %i, hour %i', (offworkHour, dayCutoffHour, hour, reached) => {
    expect(offworkReached(at(2026, 12, 14, hour, 30), { work: { offworkHour, dayCutoffHour } })).toBe(reached);
  });
});

describe('day titles and stacks', () => {
  it.each([
    ['2026-12-14', '2026 年 12 月 14 日 · 周一'],
    ['2026-12-13', '2026 年 12 月 13 日 · 周日'],
    ['2026-02-x', '2月1日'],
  ])('%s', (key, title) => {
    expect(dayTitle(key)).toBe(title);
  });

  it('cycles a stack of three: 1, 2, 3, 1', () => {
    expect([0, 1, 2, 3].map((i) => stackIndex(i, 3) + 1)).toEqual([1, 2, 3, 1]);
    expect(stackIndex(4, 0)).toBe(0);
  });

  it.each([
    [0, 2000, 0],
    [1, 2000, 8],
    [500, 2000, 25],
    [2500, 2000, 100],
    [100, 0, 100],
  ])('water bar %i of %i', (ml, goal, pct) => {
    expect(waterBarPercent(ml, goal)).toBe(pct);
  });

  it('labels the week bars by position', () => {
    expect(weekBarLabel(0, '2026-12-14')).toBe('周一');
    expect(weekBarLabel(6, '2026-12-20')).toBe('周日');
    expect(weekBarLabel(7, '2026-12-21')).toBe('12月21日');
  });
});

describe('local date-time fields', () => {
  it('round-trips to the minute in local time', () => {
    const t = at(2026, 3, 5, 7, 4, 31);
    expect(toLocalInput(t)).toBe('2026-03-05T07:04');
    expect(parseLocalInput('2026-03-05T07:04')).toBe(at(2026, 3, 5, 7, 4));
  });
  it.each(['', '2026-02-30T10:00', '2026-03-05 07:04', '2026-03-05T24:00', 'soon'])('refuses %j', (text) => {
    expect(parseLocalInput(text)).toBeNaN();
  });
});

describe('back-fill input', () => {
  const now = at(2026, 12, 14, 15, 0, 30);
  it.each<[CareType[], string, string, string, unknown]>([
    [[], '2026-12-14T14:00', '250', '', { error: '至少选一项要补记的关怀' }],
    [['water'], '', '250', '', { error: '补记时间请选在现在之前' }],
    [['water'], '2026-12-14T15:02', '250', '', { error: '补记时间请选在现在之前' }],
    [['water'], '2026-12-14T15:01', '330', ' 会后 ', { args: { types: ['water'], startTime: at(2026, 12, 14, 15, 1), endTime: at(2026, 12, 14, 15, 1), amountMl: 330, note: '会后' } }],
    [['water'], '2026-12-14T14:00', '', '', { args: { types: ['water'], startTime: at(2026, 12, 14, 14), endTime: at(2026, 12, 14, 14), amountMl: null, note: null } }],
    [['eyes', 'water'], '2026-12-14T14:00', '25000', '', { args: { types: ['water', 'eyes'], startTime: at(2026, 12, 14, 14), endTime: at(2026, 12, 14, 14), amountMl: 25000, note: null } }],
    [['movement'], '2026-12-14T14:00', '300', '  ', { args: { types: ['movement'], startTime: at(2026, 12, 14, 14), endTime: at(2026, 12, 14, 14), amountMl: null, note: null } }],
  ])('%j at %s', (types, time, amount, note, out) => {
    expect(backfillArgs(types, time, amount, note, now)).toEqual(out);
  });
});

describe('correction input', () => {
  const start = at(2026, 12, 14, 9, 15, 42);
  const record = { id: 'e1', startTime: start, endTime: start + 600_000 };
  it.each<[CareType[], string, string, unknown]>([
    [[], '2026-12-14T10:15', '', { error: '至少保留一项关怀类型' }],
    [['eyes'], 'bad', '', { error: '时间格式不太对' }],
    // Moved by an hour: the 10 minutes stay.
    [['eyes'], '2026-12-14T10:15', '', { args: { id: 'e1', types: ['eyes'], startTime: at(2026, 12, 14, 10, 15), endTime: at(2026, 12, 14, 10, 25), amountMl: null, note: null } }],
    // Left at its own minute: the exact start stays.
    [['water'], '2026-12-14T09:15', '330', { args: { id: 'e1', types: ['water'], startTime: start, endTime: start + 600_000, amountMl: 330, note: null } }],
    // Water unticked: no amount even with one in the field.
    [['movement'], '2026-12-14T09:15', '330', { args: { id: 'e1', types: ['movement'], startTime: start, endTime: start + 600_000, amountMl: null, note: null } }],
  ])('%j at %s amount %s', (types, time, amount, out) => {
    expect(reviseArgs(record, types, time, amount, '')).toEqual(out);
  });

  it('keeps no length for a record that ended before it began', () => {
    const r = reviseArgs({ id: 'x', startTime: start, endTime: start - 5 }, ['eyes'], '2026-12-14T11:00', '', 'n');
    expect(r).toEqual({ args: { id: 'x', types: ['eyes'], startTime: at(2026, 12, 14, 11), endTime: at(2026, 12, 14, 11), amountMl: null, note: 'n' } });
  });
});

describe('paging', () => {
  const list = Array.from({ length: 125 }, (_, i) => i);
  it.each([
    [1, 1, 3, 0, 60],
    [2, 2, 3, 60, 60],
    [3, 3, 3, 120, 5],
    [9, 3, 3, 120, 5],
    [0, 1, 3, 0, 60],
  ])('page %i', (asked, page, pages, first, count) => {
    const p = pageOf(list, asked);
    expect([p.page, p.pages, p.items[0], p.items.length]).toEqual([page, pages, first, count]);
  });
  it('an empty list is one empty page', () => {
    expect(pageOf([], 1)).toEqual({ items: [], page: 1, pages: 1 });
  });
});

describe("the draft when the day turns under an open book", () => {
  const before = { text: '早上的话', mood: 'good' as const };
  const after = { text: '下午喝了一杯水', mood: 'ok' as const };
  it.each<[string, { draftText: string; draftMood: 'good' | 'ok' | null }, object]>([
    ['an untouched draft follows', { draftText: '早上的话', draftMood: 'good' }, { draftText: '下午喝了一杯水', draftMood: 'ok' }],
    ['changed words stay', { draftText: '我改过的话', draftMood: 'good' }, {}],
    ['a changed stamp stays', { draftText: '早上的话', draftMood: null }, {}],
  ])('%s', (_, draft, patch) => expect(followStoredNote(draft, before, after)).toEqual(patch));

  it('fills an empty draft when a first note arrives', () => {
    expect(followStoredNote({ draftText: '', draftMood: null }, { text: '', mood: null }, after)).toEqual({ draftText: '下午喝了一杯水', draftMood: 'ok' });
  });
});

describe("today's unsaved draft kept while the window lives", () => {
  const stored = { text: '早上的话', mood: 'good' as const };
  const reflections = [{ date: '2026-12-14', text: stored.text, mood: stored.mood }];
  const monday = { now: at(2026, 12, 14, 15), cutoff: 0, reflections };
  const tuesday = { ...monday, now: at(2026, 12, 15, 9) };
  afterEach(() => clearNoteDraft());

  it.each<[string, () => void, object, { text: string; mood: string | null }]>([
    ['nothing kept gives the stored note', () => {}, monday, stored],
    ['changed words come back', () => keepNoteDraft('2026-12-14', { text: '早上的话，还有', mood: 'good' }, stored), monday, { text: '早上的话，还有', mood: 'good' }],
    ['a changed stamp comes back', () => keepNoteDraft('2026-12-14', { text: '早上的话', mood: null }, stored), monday, { text: '早上的话', mood: null }],
    ['words typed back to the stored note keep nothing', () => {
      keepNoteDraft('2026-12-14', { text: '早上', mood: 'good' }, stored);
      keepNoteDraft('2026-12-14', stored, stored);
    }, monday, stored],
    ['a save lets it go', () => {
      keepNoteDraft('2026-12-14', { text: '新的话', mood: null }, stored);
      clearNoteDraft();
    }, monday, stored],
    ['a new day lets it go', () => keepNoteDraft('2026-12-14', { text: '新的话', mood: null }, stored), tuesday, { text: '', mood: null }],
    // A quick capture, an import or another window wrote the note while the book was away.
    ['a note changed elsewhere lets it go', () => keepNoteDraft('2026-12-14', { text: '新的话', mood: null }, stored), { ...monday, reflections: [{ date: '2026-12-14', text: '下午喝了一杯水', mood: 'ok' }] }, { text: '下午喝了一杯水', mood: 'ok' }],
    ['a note removed elsewhere lets it go', () => keepNoteDraft('2026-12-14', { text: '新的话', mood: null }, stored), { ...monday, reflections: [] }, { text: '', mood: null }],
  ])('%s', (_, act, ctx, shown) => {
    act();
    expect(todayDraft(ctx as typeof monday)).toEqual(shown);
  });
});
