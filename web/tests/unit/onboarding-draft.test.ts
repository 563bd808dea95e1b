import { describe, expect, it } from 'vitest';
import { defaultDraft, enterSettings, finishWithAiSettings, judgeIssues, restoreDraft, skipGreetingSettings } from '../../src/onboarding/draft';
import type { Settings } from '../../src/types';

const stored: Settings = {
  nickname: '我的伙伴',
  profile: 'office',
  care: { water: { enabled: false, intervalMin: 90, cupMl: 200, dailyMl: 2100 } },
  work: { mode: 'unlimited' },
  desktop: { launchAtLogin: false },
  ai: { provider: 'disabled', features: {} },
};

describe('onboarding draft', () => {
  const base = defaultDraft(stored, false);

  it('starts from the defaults', () => {
    expect(base).toMatchObject({ step: 0, nickname: '', profile: 'office', workMode: 'unlimited', launchAtLogin: true, tuned: false });
    expect(base.care.water).toEqual({ enabled: true, intervalMin: 60, cupMl: 250, dailyMl: 2100 });
    expect(base.care.eyes).toEqual({ enabled: true, intervalMin: 30, cupMl: 250, dailyMl: 1700 });
    expect(defaultDraft(stored, true).launchAtLogin).toBe(false);
  });

  const care = JSON.stringify({ water: { enabled: true, intervalMin: 45, cupMl: 350, dailyMl: 1 }, eyes: { enabled: false, intervalMin: 20, cupMl: 250, dailyMl: 1 }, movement: { enabled: true, intervalMin: 90, cupMl: 250, dailyMl: 1 } });
  it.each([
    ['no draft, a stored step', null, '2', { step: 2 }],
    ['no draft, a bad step', null, '7', { step: 0 }],
    ['unreadable JSON', '{oops', '1', { step: 0, nickname: '' }],
    ['an array', '[1]', null, { step: 0 }],
    ['a stored step 1 with a name', '{"step":1,"nickname":"小獭","tuned":1}', null, { step: 1, nickname: '小獭', tuned: false, launchAtLogin: true }],
    ['a step out of range', '{"step":3,"workMode":"manual"}', null, { step: 0, workMode: 'manual' }],
    ['a care with all three types', `{"care":${care},"launchAtLogin":false}`, null, { launchAtLogin: false }],
  ])('restores %s', (_n, draft, step, want) => {
    expect(restoreDraft(stored, draft, step)).toMatchObject(want);
  });

  it('uses a stored care only when all three types are there', () => {
    expect(restoreDraft(stored, `{"care":${care}}`, null).care.water.intervalMin).toBe(45);
    expect(restoreDraft(stored, '{"care":{"water":{"intervalMin":45}}}', null).care).toEqual(base.care);
  });
});

describe('settings built by the steps', () => {
  const draft = { ...defaultDraft(stored, false), nickname: '  小獭 ', profile: 'minimal' as const, workMode: 'schedule' as const, launchAtLogin: false };

  it('skips the greeting with the default care and a mended AI record', () => {
    const s = skipGreetingSettings(stored, { ...draft, nickname: ' ' });
    expect(s.nickname).toBe('我的伙伴');
    expect(s.care?.water).toMatchObject({ enabled: true, intervalMin: 60, cupMl: 250 });
    expect(s.work?.mode).toBe('schedule');
    expect(s.desktop).toMatchObject({ launchAtLogin: false });
    expect(s.ai).toMatchObject({ provider: 'localAgent', enabled: false, timeoutSec: 20 });
  });

  it.each([
    ['preset', { profile: 'minimal', workMode: 'schedule' }],
    ['skip', { profile: 'office', workMode: 'schedule' }],
    ['manual', { profile: 'minimal', workMode: 'manual', detection: false, system: false }],
  ] as const)('enters the meadow with %s', (variant, want) => {
    const s = enterSettings(stored, draft, variant);
    expect(s.nickname).toBe('小獭');
    expect(s.profile).toBe(want.profile);
    expect(s.work?.mode).toBe(want.workMode);
    if ('detection' in want) {
      expect((s.privacy as { detectionEnabled?: boolean }).detectionEnabled).toBe(false);
      expect(s.notify?.system).toBe(false);
    }
  });

  it('finishes a replay without changes as the stored settings with the new AI record', () => {
    const s = finishWithAiSettings(stored, { ...draft, nickname: '' }, { enabled: true, provider: 'localAgent', agentPreset: 'x' }, true);
    expect(s.care).toEqual(stored.care);
    expect(s.nickname).toBe('我的伙伴');
    expect(s.ai).toMatchObject({ enabled: true, agentPreset: 'x' });
  });

  it('finishes a first run with the preset and, untuned, the default care', () => {
    const s = finishWithAiSettings(stored, draft, { enabled: false, provider: '' }, false);
    expect(s.profile).toBe('minimal');
    expect(s.care?.water).toMatchObject({ intervalMin: 60, cupMl: 250, enabled: true });
    expect(s.ai?.provider).toBe('localAgent');
  });

  it.each([
    [[], null, false],
    [[{ path: 'desktop.launchAtLogin', message: '不能' }], null, true],
    [[{ path: 'care.water.intervalMin', message: '太短' }, { path: 'desktop.launchAtLogin', message: '不能' }], '太短', true],
    [[{ path: 'nickname', message: '' }], '部分设置未保存，请重试', false],
    ['not a list', null, false],
  ])('judges the issues %j', (reply, stop, launch) => {
    const j = judgeIssues(reply);
    expect([j.stop, j.launchIssue]).toEqual([stop, launch]);
  });
});
