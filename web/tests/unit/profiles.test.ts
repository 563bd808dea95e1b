import { describe, expect, it } from 'vitest';
import { applyProfilePreset, profilePreset, profileTexts, PROFILE_PRESETS } from '../../src/profiles/profiles';
import type { Settings } from '../../src/types';

const settings = (): Settings => ({
  profile: 'office',
  nickname: '小獭',
  care: {
    water: { enabled: true, intervalMin: 45, cupMl: 250, dailyMl: 1700 },
    eyes: { enabled: false, intervalMin: 20, cupMl: 250, dailyMl: 1700 },
    movement: { enabled: true, intervalMin: 90, cupMl: 250, dailyMl: 1700 },
  },
  work: { mode: 'manual', days: [1, 2], dayCutoffHour: 0, eveningRemindEnabled: true, eveningRemindHour: 21, offworkHour: 18 },
  notify: { sound: false, volume: 30, quickConfirmFeedback: false },
  guideSeconds: 40,
});

describe('profiles', () => {
  it('keeps the four presets in order', () => {
    expect(PROFILE_PRESETS.map((p) => p.id)).toEqual(['office', 'student', 'nightOwl', 'minimal']);
  });

  it.each(['', 'night', undefined, null, 'constructor'])('an unknown profile %j reads as office', (id) => {
    expect(profilePreset(id).id).toBe('office');
    expect(profileTexts(id).eveningSkip).toBe('今晚还要忙，知道了');
  });

  it('applies the night-owl preset and keeps the on/off state', () => {
    const before = settings();
    const after = applyProfilePreset(before, 'nightOwl');
    expect(after.profile).toBe('nightOwl');
    expect(after.work).toMatchObject({ mode: 'unlimited', dayCutoffHour: 4, eveningRemindEnabled: false, eveningRemindHour: 2, offworkHour: 1, days: [1, 2] });
    expect(after.care?.eyes).toEqual({ enabled: false, intervalMin: 30, cupMl: 350, dailyMl: 1700 });
    expect(after.care?.water?.enabled).toBe(true);
    expect(after.notify).toEqual({ sound: false, volume: 30, quickConfirmFeedback: false });
    expect(after.guideSeconds).toBe(40);
    expect(before.work?.mode).toBe('manual'); // a copy, not the original
  });

  it('gives every care type the minimal cup and goal', () => {
    const after = applyProfilePreset(settings(), 'minimal');
    for (const t of ['water', 'eyes', 'movement'] as const) {
      expect(after.care?.[t]).toMatchObject({ cupMl: 500, dailyMl: 2000, intervalMin: t === 'eyes' ? 30 : 60 });
    }
    expect(after.notify).toMatchObject({ sound: true, quickConfirmFeedback: true });
  });

  it('speaks in each profile voice', () => {
    expect(profileTexts('student').eveningCta).toBe('打印今日学习小结');
    expect(profileTexts('nightOwl').eveningSkip).toBe('还在忙，知道了');
    expect(profileTexts('minimal').showCompactStats).toBe(true);
  });
});
