import { describe, expect, it } from 'vitest';
import {
  aiOf,
  cityPebble,
  cornerAfterKey,
  cupFillHeight,
  cupsForGoal,
  ensureAi,
  isDirty,
  localIssues,
  mergeIssues,
  readIssues,
  remaskSecrets,
  SECRET_MASK,
  sectionOf,
  tileSummary,
  toggleDay,
  trayStatus,
  typedSecret,
  wholeNumber,
} from '../../src/settings/rules';
import {
  commitArgs,
  deleteConfirmed,
  importRefusalTexts,
  isDialogCancel,
  missingChoice,
  storageCaption,
} from '../../src/settings/dataRules';
import { progressText } from '../../src/settings/AboutSection';
import { selectedAgentId } from '../../src/settings/LocalAgentPanel';
import type { Settings, Snapshot } from '../../src/types';

const settings = (): Settings => ({
  nickname: '小獭',
  care: {
    water: { enabled: true, intervalMin: 60, cupMl: 250, dailyMl: 1700 },
    eyes: { enabled: true, intervalMin: 30, cupMl: 250, dailyMl: 1700 },
    movement: { enabled: false, intervalMin: 45, cupMl: 250, dailyMl: 1700 },
  },
  guideSeconds: 20,
  notify: { volume: 60 },
  ai: { enabled: false, timeoutSec: 20, features: {} },
});

describe('settings sections', () => {
  it.each([
    ['reminders', 'reminders'],
    ['about', 'about'],
    [null, 'overview'],
    ['', 'overview'],
    ['toString', 'overview'],
    ['AI', 'overview'],
  ])('route param %j shows %s', (param, key) => {
    expect(sectionOf(param)).toBe(key);
  });

  it('is dirty only in an editable section whose draft text differs', () => {
    const s = settings();
    const d = JSON.parse(JSON.stringify(s)) as Settings;
    expect(isDirty('reminders', d, s)).toBe(false);
    d.guideSeconds = 30;
    expect(isDirty('reminders', d, s)).toBe(true);
    expect(isDirty('overview', d, s)).toBe(false);
    expect(isDirty('data', d, s)).toBe(false);
  });
});

describe('local checks', () => {
  const issuesWith = (change: (s: Settings) => void) => {
    const s = settings();
    change(s);
    return localIssues(s);
  };

  it('a clean draft has none', () => {
    expect(localIssues(settings())).toEqual([]);
  });

  it.each<[string, (s: Settings) => void, { path: string; message: string }]>([
    ['interval 47', (s) => void (s.care!.water!.intervalMin = 47), { path: 'care.water.intervalMin', message: '间隔需为 5 的倍数' }],
    ['interval 250', (s) => void (s.care!.eyes!.intervalMin = 250), { path: 'care.eyes.intervalMin', message: '间隔需在 5—240 分钟之间' }],
    ['interval 0', (s) => void (s.care!.movement!.intervalMin = 0), { path: 'care.movement.intervalMin', message: '间隔需在 5—240 分钟之间' }],
    ['empty interval', (s) => void (s.care!.water!.intervalMin = NaN), { path: 'care.water.intervalMin', message: '间隔需在 5—240 分钟之间' }],
    ['guide 4', (s) => void (s.guideSeconds = 4), { path: 'guideSeconds', message: '引导时长需在 5—300 秒之间' }],
    ['guide 301', (s) => void (s.guideSeconds = 301), { path: 'guideSeconds', message: '引导时长需在 5—300 秒之间' }],
    ['cup 90', (s) => void (s.care!.water!.cupMl = 90), { path: 'care.water.cupMl', message: '杯子容量需在 100—800 毫升之间' }],
    ['goal 5001', (s) => void (s.care!.water!.dailyMl = 5001), { path: 'care.water.dailyMl', message: '每日饮水目标需在 500—5000 毫升之间' }],
    ['volume 105', (s) => void (s.notify!.volume = 105), { path: 'notify.volume', message: '音量需在 0—100% 之间' }],
    ['timeout 61', (s) => void ((s.ai as Record<string, unknown>).timeoutSec = 61), { path: 'ai.timeoutSec', message: '请求超时需在 5—60 秒之间' }],
  ])('%s', (_name, change, issue) => {
    expect(issuesWith(change)).toEqual([issue]);
  });

  it('edges of the ranges pass and a missing ai record is not checked', () => {
    expect(
      issuesWith((s) => {
        s.care!.water = { enabled: true, intervalMin: 240, cupMl: 800, dailyMl: 500 };
        s.care!.eyes!.intervalMin = 5;
        s.guideSeconds = 300;
        s.notify!.volume = 0;
        delete s.ai;
      }),
    ).toEqual([]);
  });

  it('save issues replace local ones of the same path and add the rest', () => {
    const local = [
      { path: 'care.water.intervalMin', message: 'local' },
      { path: 'guideSeconds', message: 'local guide' },
    ];
    const saved = [
      { path: 'care.water.intervalMin', message: 'native' },
      { path: 'work.days', message: '至少选择一个工作日' },
    ];
    expect(mergeIssues(local, saved)).toEqual([
      { path: 'guideSeconds', message: 'local guide' },
      { path: 'care.water.intervalMin', message: 'native' },
      { path: 'work.days', message: '至少选择一个工作日' },
    ]);
  });

  it.each([
    [[], []],
    [[{ path: 'work.days', message: 'm' }], [{ path: 'work.days', message: 'm' }]],
    [null, null],
    ['保存失败，未写入：x', null],
    [{ path: 'a' }, null],
  ])('reads a save reply %j', (reply, out) => {
    expect(readIssues(reply)).toEqual(out);
  });

  it.each([
    ['47', 47],
    ['47.6', 48],
    ['', NaN],
    ['  ', NaN],
    ['abc', NaN],
  ])('number text %j is kept as %d', (text, n) => {
    expect(wholeNumber(text)).toBe(n);
  });
});

describe('secrets', () => {
  it.each([
    [SECRET_MASK, `${SECRET_MASK}a`, 'a'],
    [SECRET_MASK, 'a' + SECRET_MASK, 'a'],
    [SECRET_MASK, SECRET_MASK.slice(1), ''],
    ['sk-1', 'sk-12', 'sk-12'],
    ['', 'x', 'x'],
  ])('typing over %j giving %j keeps %j', (prev, next, out) => {
    expect(typedSecret(prev, next)).toBe(out);
  });

  it('a typed key and token become the mask after a clean save; empty ones stay empty', () => {
    const d: Settings = { ai: { apiKey: 'sk-live', agentToken: '', model: 'm' } as Settings['ai'] };
    const after = remaskSecrets(d);
    expect(after.ai).toEqual({ apiKey: SECRET_MASK, agentToken: '', model: 'm' });
    expect(remaskSecrets(after)).toBe(after);
  });

  it('a patch on a missing ai record starts from the defaults with all features on', () => {
    const d: Settings = {};
    const ai = ensureAi(d);
    ai.features.quickCapture = false;
    expect(d.ai).toMatchObject({ enabled: false, provider: 'localAgent', timeoutSec: 20, agentEndpoint: 'http://127.0.0.1:8787/tide-well' });
    expect(aiOf(d).features).toMatchObject({ travelStories: true, quickCapture: false });
  });
});

describe('tray status mirror', () => {
  const NOW = 1_000_000;
  it.each<[string, Record<string, unknown>, string]>([
    ['paused wins', { runtime: { paused: true, meeting: true } }, '🦦 歇着'],
    ['meeting', { runtime: { meeting: true } }, '🎙️ 会议勿扰'],
    ['auto meeting with meeting mute', { runtime: { autoMeeting: true }, settings: { notify: { meetingMute: true } } }, '🎙️ 会议勿扰'],
    ['auto meeting without meeting mute', { runtime: { autoMeeting: true }, settings: { notify: { meetingMute: false } } }, '🦦 在草地'],
    ['muted today', { runtime: { muteUntil: NOW + 1, snoozeUntil: NOW + 1 } }, '🔕 今日静音'],
    ['mute over', { runtime: { muteUntil: NOW, snoozeUntil: NOW + 1 } }, '⏳ 稍后提醒'],
    ['trip', { travel: { active: { status: 'away' } }, pet: { life: { activity: 'nap' } } }, '🦦 外出探险中'],
    ['read', { pet: { life: { activity: 'read' } } }, '🦦 看书'],
    ['gaze', { pet: { life: { activity: 'gaze' } } }, '🦦 远眺'],
    ['idle', { pet: { life: { activity: 'idle' } } }, '🦦 发呆'],
    ['nap', { pet: { life: { activity: 'nap' } } }, '🦦 打盹'],
    ['other', { pet: { life: { activity: 'walk' } } }, '🦦 在草地'],
  ])('%s', (_n, over, text) => {
    expect(trayStatus({ now: NOW, settings: {}, ...over } as unknown as Snapshot)).toBe(text);
  });
});

describe('tile summaries', () => {
  const snap = (over: Partial<Snapshot> & { settings: Settings }): Snapshot => ({ now: 0, ...over }) as Snapshot;

  it('reminders list the enabled types and the cup, or say all are off', () => {
    expect(tileSummary('reminders', snap({ settings: settings() }))).toBe('喝水 60 分 · 远眺 30 分 · 水杯 250 mL');
    const off = settings();
    for (const t of ['water', 'eyes', 'movement'] as const) off.care![t]!.enabled = false;
    expect(tileSummary('reminders', snap({ settings: off }))).toBe('全部关怀已关闭');
  });

  it.each<[Settings, Record<string, unknown>, string]>([
    [{ desktop: { trayShowStatus: true }, userCity: ' 杭州 ', notify: { inApp: true } }, {}, '托盘显示状态 · 城市 杭州 · 桌面提醒开'],
    [{ desktop: { trayShowStatus: false }, userCity: '  ', notify: { inApp: false } }, { travel: { home: { city: '上海' } } }, '托盘仅图标 · 城市 上海 · 桌面提醒关'],
    [{ desktop: {}, userCity: null, notify: {} }, {}, '托盘显示状态 · 桌面提醒关'],
  ])('notify %#', (s, over, text) => {
    expect(tileSummary('notify', snap({ settings: s, ...over }))).toBe(text);
  });

  it.each<[Settings['work'], string]>([
    [{ mode: 'schedule', days: [1, 2, 3, 4, 5], dayCutoffHour: 0 }, '按计划 · 5 个工作日'],
    [{ mode: 'unlimited', dayCutoffHour: 4 }, '不限时 · 凌晨 04:00 日切'],
    [{ mode: 'manual', dayCutoffHour: 2 }, '手动 · 凌晨 02:00 日切'],
  ])('work %#', (work, text) => {
    expect(tileSummary('work', snap({ settings: { work } }))).toBe(text);
  });

  it.each<[Record<string, unknown>, boolean, string]>([
    [{ enabled: false, provider: 'openaiCompatible' }, true, '未开启 · 推荐本地 Agent 免 Key 连接'],
    [{ enabled: true, provider: 'localAgent' }, true, '本地 AI Agent · 已就绪'],
    [{ enabled: true, provider: 'ollama' }, false, '本地 Ollama · 参数待补全'],
    [{ enabled: true, provider: 'disabled' }, false, '未选择接入方式 · 参数待补全'],
  ])('ai %j ready %s', (ai, ready, text) => {
    expect(tileSummary('ai', snap({ settings: { ai: ai as Settings['ai'] }, ai: { ready } }))).toBe(text);
  });

  it('access, privacy, data and about', () => {
    const names = (id: string) => (id === 'rainy' ? '听雨限定' : null);
    const s: Settings = { access: { fontScale: 125 }, desktop: { theme: 'night', receiptTheme: 'rainy' }, privacy: { detectionEnabled: false } };
    expect(tileSummary('access', snap({ settings: s }), names)).toBe('字号 125% · 天色夜晚 · 小票听雨限定');
    expect(tileSummary('access', snap({ settings: { access: { fontScale: 100 }, desktop: { theme: 'day', receiptTheme: 'auto' } } }), names)).toBe(
      '字号 100% · 天色白天 · 小票随内容触发',
    );
    expect(tileSummary('privacy', snap({ settings: s }))).toBe('本地活动检测已关闭');
    expect(tileSummary('privacy', snap({ settings: {} }))).toBe('本地活动检测已开启');
    expect(tileSummary('data', snap({ settings: {} }))).toBe('导出备份、导入与删除');
    expect(tileSummary('about', snap({ settings: {}, appVersion: '1.0.1' }))).toBe('版本 v1.0.1 · 使用帮助与反馈');
  });
});

describe('reminder and work helpers', () => {
  it.each([
    [350, 1700, 5],
    [200, 5000, 25],
    [250, 100, 1],
    [0, 1700, 0],
    [NaN, 1700, 0],
  ])('cup %d and goal %d make %d cups', (cup, daily, cups) => {
    expect(cupsForGoal(daily, cup)).toBe(cups);
  });

  it.each([
    [100, 14],
    [800, 54],
    [450, 34],
    [50, 14],
    [2000, 54],
  ])('a %d mL cup fills %d units', (cup, h) => {
    expect(cupFillHeight(cup)).toBe(h);
  });

  it('checking appends a weekday once, unchecking removes it', () => {
    expect(toggleDay([1, 2], 0, true)).toEqual([1, 2, 0]);
    expect(toggleDay([1, 2], 2, true)).toEqual([1, 2]);
    expect(toggleDay([1, 2], 1, false)).toEqual([2]);
    expect(toggleDay(undefined, 3, true)).toEqual([3]);
  });

  it.each([
    ['topRight', 'ArrowDown', 'bottomRight'],
    ['topRight', 'ArrowLeft', 'topLeft'],
    ['bottomLeft', 'ArrowUp', 'topLeft'],
    ['bottomLeft', 'ArrowRight', 'bottomRight'],
    ['bottomLeft', 'Enter', null],
  ] as const)('%s with %s goes to %s', (from, key, to) => {
    expect(cornerAfterKey(from, key)).toBe(to);
  });

  it.each([
    ['杭州市', '杭州'],
    [' 上海 ', '上海'],
    ['市', ''],
    [null, ''],
  ])('city %j matches the pebble %j', (city, pebble) => {
    expect(cityPebble(city)).toBe(pebble);
  });
});

describe('data and about rules', () => {
  it.each([
    [{ writable: true, storage: 'ok' }, '当前存储状态正常'],
    [{ writable: false, storage: 'full' }, '磁盘空间已满，更改暂时无法保存，请腾出一些空间'],
    [{ writable: false, storage: 'unwritable' }, '数据文件夹无法写入，更改暂时无法保存，请检查这个文件夹'],
    [{ writable: false }, '数据文件夹无法写入，更改暂时无法保存，请检查这个文件夹'],
  ])('the storage caption for %j says what went wrong', (backup, caption) => {
    expect(storageCaption(backup)).toBe(caption);
  });

  const conflicts = [
    { id: 'a', localSummary: 'l', incomingSummary: 'i' },
    { id: 'b', localSummary: 'l', incomingSummary: 'i' },
  ];

  it.each([
    [' 删除 ', true],
    ['删除', true],
    ['删', false],
    ['删 除', false],
    ['', false],
  ])('typed %j confirms: %s', (typed, ok) => {
    expect(deleteConfirmed(typed)).toBe(ok);
  });

  it('merge needs every choice; replace needs none and sends an empty list', () => {
    expect(missingChoice('merge', conflicts, { a: 'keepLocal' })).toBe(true);
    expect(missingChoice('merge', [], {})).toBe(false);
    expect(missingChoice('replace', conflicts, {})).toBe(false);
    expect(commitArgs('merge', conflicts, { a: 'keepLocal', b: 'skip' })).toEqual({
      mode: 'merge',
      conflictChoices: [
        { id: 'a', mode: 'keepLocal' },
        { id: 'b', mode: 'skip' },
      ],
    });
    expect(commitArgs('replace', conflicts, { a: 'keepLocal', b: 'skip' })).toEqual({ mode: 'replace', conflictChoices: [] });
  });

  it.each([
    [['备份文件缺少 schema', '备份中的事件无法读取'], ['备份文件缺少 schema', '备份中的事件无法读取']],
    ['读取备份失败：x', ['读取备份失败：x']],
    [new Error('boom'), ['boom']],
    [{}, ['操作失败，请重试']],
  ])('import refusal %j lists %j', (err, texts) => {
    expect(importRefusalTexts(err)).toEqual(texts);
  });

  it.each([
    ['已取消导出', true],
    [['已取消导入'], true],
    ['已取消导入', true],
    [['已取消导入', '备份中的事件无法读取'], false],
    ['写入备份失败：磁盘已满', false],
    [['备份文件缺少 schema'], false],
    [null, false],
  ])('a closed dialog %j is quiet: %s', (err, quiet) => {
    expect(isDialogCancel(err)).toBe(quiet);
  });

  it.each([
    [{ downloadedBytes: 1_572_864, totalBytes: 10_485_760, percent: 15 }, '1.5 MB / 10.0 MB (15%)'],
    [{ downloadedBytes: 5000, totalBytes: null, percent: 42 }, '42%'],
    [{ percent: 0 }, '0%'],
  ])('progress %j reads %s', (p, text) => {
    expect(progressText(p)).toBe(text);
  });

  it('the selected agent: none outside auto, else the preset, else the available agent at the command', () => {
    const agents = [
      { id: 'x', name: 'X', available: true, path: '/usr/bin/x', command: 'x' },
      { id: 'y', name: 'Y', available: false, path: '/usr/bin/y', command: 'y' },
    ];
    expect(selectedAgentId({ agentTransport: 'acp', agentPreset: 'x', agentCommand: '' }, agents)).toBeNull();
    expect(selectedAgentId({ agentTransport: 'auto', agentPreset: 'q', agentCommand: '' }, agents)).toBe('q');
    expect(selectedAgentId({ agentTransport: 'auto', agentPreset: '', agentCommand: 'x' }, agents)).toBe('x');
    expect(selectedAgentId({ agentTransport: 'auto', agentPreset: '', agentCommand: 'y' }, agents)).toBeNull();
  });
});
