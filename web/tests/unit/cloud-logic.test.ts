import { describe, expect, it } from 'vitest';
import { aiLine, guideErrorText, guideProgress, guideSecondsOf, guideTimer, isEveningPrompt, isNotePrompt, situationLine, waterMeter } from '../../src/cloud/logic';
import { awayDurationText, awayResolveArgs, awayTexts, cupOf } from '../../src/away/awayTexts';
import type { Snapshot } from '../../src/types';

const NOW = new Date(2026, 11, 14, 10, 0).getTime();

function snap(over: Partial<Snapshot> = {}): Snapshot {
  return { now: NOW, settings: { nickname: '小獭', work: { dayCutoffHour: 0 }, ai: { features: { ambientCopy: true } } }, ...over } as Snapshot;
}

describe('situation lines', () => {
  it.each([
    [{ timingCue: 'post_meeting' }, null, 'water', '刚讲完一阵话，先润润嗓子喝口水吧～'],
    [{ timingCue: 'cpu_gap' }, null, 'gaze', '手头正好有小空档，抬头望望远处歇歇眼吧～'],
    [{ timingCue: 'cpu_gap', restHint: 'breathe' }, null, 'movement', '趁这几十秒小空档，慢慢转转肩颈松一口气吧～'],
    [{ timingCue: 'other', restHint: 'seated_micro' }, null, 'movement', '不方便起身也没关系，在座位上轻轻转转肩颈就好～'],
    [{ restHint: null }, 'eyes_dim', 'gaze', '天色暗下来啦，让眼睛离开亮屏缓一小会儿吧～'],
    [{ restHint: 'breathe' }, 'eyes_dim', 'gaze', '脑子刚绷着转了阵子，看看远处让念头松一松吧～'],
    [{ restHint: 'eyes_dim' }, null, 'water', null],
    [{ restHint: 'breathe' }, null, 'movement', null],
    [{}, null, 'water', null],
  ] as const)('cue %j with context hint %j for %s', (prompt, ctxHint, kind, line) => {
    expect(situationLine(prompt, ctxHint, kind)).toBe(line);
  });
});

describe('AI lines', () => {
  const cache = { date: '2026-12-14', waterLines: ['甲', '乙', '丙'], eyesLines: [], movementLines: ['动'] };
  it('picks a line by the display key hash', () => {
    const s = snap({ ai: { ready: true, ambientCache: cache } });
    // hash("p1") = 112*31+49 = 3521; 3521 % 3 = 2
    expect(aiLine(s, 'water', 'p1')).toBe('丙');
    // an empty key hashes the kind: hash("movement") % 1 = 0
    expect(aiLine(s, 'movement', '')).toBe('动');
  });

  it.each([
    ['an empty list', { ready: true, ambientCache: cache }, 'gaze', {}],
    ['another day', { ready: true, ambientCache: { ...cache, date: '2026-12-13' } }, 'water', {}],
    ['not ready', { ready: false, ambientCache: cache }, 'water', {}],
    ['the feature switched off', { ready: true, ambientCache: cache }, 'water', { ambientCopy: false }],
  ] as const)('falls through with %s', (_, ai, kind, features) => {
    const s = snap({ ai });
    s.settings.ai = { features };
    expect(aiLine(s, kind, 'p1')).toBeNull();
  });

  it('uses the logical day of the cutoff', () => {
    const early = new Date(2026, 11, 15, 2, 0).getTime();
    const s = snap({ now: early, ai: { ready: true, ambientCache: cache } });
    expect(aiLine(s, 'water', 'p1')).toBeNull();
    s.settings.work = { dayCutoffHour: 3 };
    expect(aiLine(s, 'water', 'p1')).toBe('丙');
  });
});

describe('guide clock', () => {
  it('shows 00:07 and 65 % with 7 s of 20 left', () => {
    const endsAt = NOW + 7000;
    expect(guideTimer(endsAt, NOW)).toBe('00:07');
    expect(guideProgress(endsAt, 20_000, NOW)).toBe(65);
  });

  it.each([
    [NOW + 6500, NOW, '00:07'],
    [NOW + 125_000, NOW, '02:05'],
    [NOW - 3000, NOW, '00:00'],
  ])('timer %#', (endsAt, clock, text) => {
    expect(guideTimer(endsAt, clock)).toBe(text);
  });

  it('keeps the bar between 4 and 100 %', () => {
    expect(guideProgress(NOW + 20_000, 20_000, NOW)).toBe(4);
    expect(guideProgress(NOW - 1, 20_000, NOW)).toBe(100);
    expect(guideProgress(NOW, 0, NOW)).toBe(4);
  });

  it.each([
    [undefined, 20],
    [2, 5],
    [400, 300],
    [44.6, 45],
  ])('guide seconds %j → %i', (v, s) => {
    expect(guideSecondsOf(snap({ settings: { guideSeconds: v } }))).toBe(s);
  });
});

describe('prompt styles and errors', () => {
  it.each([
    [{ types: ['water'], kinds: ['due'] }, false, false],
    [{ types: ['water'], kinds: ['due'] }, true, true],
    [{ types: [], kinds: ['due'] }, false, true],
    [{ types: ['eyes'], message: '看看远方' }, false, true],
    [{ types: ['eyes'], kinds: ['high_usage'] }, false, true],
    [{ types: ['eyes'], kinds: ['evening_offwork'] }, false, false],
  ] as const)('note style of %j travelling=%s', (prompt, travelling, note) => {
    expect(isNotePrompt(prompt as never, travelling)).toBe(note);
  });

  it('knows evening prompts', () => {
    expect(isEveningPrompt({ kinds: ['evening'] })).toBe(true);
    expect(isEveningPrompt({ kinds: ['evening_offwork'] })).toBe(true);
    expect(isEveningPrompt({ kinds: ['gentle'] })).toBe(false);
  });

  it.each([
    ['已有进行中的引导，先结束或等它完成', '这轮引导还没收尾，等它结束或回去确认后再开始。'],
    ['保存失败，未写入：磁盘已满', '保存失败，未写入：磁盘已满'],
    ['', '暂时进不了引导，请重试'],
    [['a'], '暂时进不了引导，请重试'],
  ])('guide error %j', (err, text) => {
    expect(guideErrorText(err, '暂时进不了引导，请重试')).toBe(text);
  });

  it('fills the water meter between 8 and 100 %', () => {
    expect(waterMeter(1850, 2000)).toBe(93);
    expect(waterMeter(0, 2000)).toBe(8);
    expect(waterMeter(5000, 2000)).toBe(100);
    expect(waterMeter(300, 0)).toBe(100);
  });
});

describe('away texts and answers', () => {
  it.each([
    [20_000, '1 分钟'],
    [90 * 60_000, '1 小时 30 分钟'],
    [120 * 60_000, '2 小时'],
    [-5000, '1 分钟'],
  ])('an away of %i ms reads %s', (ms, text) => {
    expect(awayDurationText(NOW, NOW + ms)).toBe(text);
  });

  it.each([
    [1000, 800],
    [undefined, 250],
    [50, 100],
    [333.4, 333],
  ])('cup %j records %i', (cupMl, cup) => {
    expect(cupOf(snap({ settings: { care: { water: { cupMl } } } }))).toBe(cup);
  });

  it('maps each answer to its record', () => {
    expect(awayResolveArgs('water', 300)).toEqual({ confirmed: true, types: ['water'], amountMl: 300 });
    expect(awayResolveArgs('movement', 300)).toEqual({ confirmed: true, types: ['movement'], amountMl: null });
    expect(awayResolveArgs('both', 300)).toEqual({ confirmed: true, types: ['water', 'movement'], amountMl: 300 });
    expect(awayResolveArgs('rest', 300)).toEqual({ confirmed: false, types: [], amountMl: null });
  });

  it('speaks as a note while the otter travels', () => {
    const away = { start: NOW - 30 * 60_000, end: NOW - 5 * 60_000, asked: true, inferredEventId: 'evt_away_1' };
    const home = awayTexts(snap({ away }));
    expect(home.speaker).toBe('小獭探出了小脑袋');
    expect(home.line).toBe('你回来啦！刚才不在的 25 分钟里，我去垫子边打了个盹。你刚才是去接水还是走动了一下？');
    const trip = awayTexts(snap({ away, travel: { active: { status: 'due' } } }));
    expect(trip.speaker).toBe('离开归来便笺');
    expect(trip.line).toBe('欢迎回来。刚才离开了约 25 分钟，如果有顺便喝水或走动，点一下记下来吧。');
    expect(trip.sub).toBe('duz正在旅途中');
  });
});
