import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import {
  approxLeft,
  breathAt,
  clockLeft,
  endLineAcceptable,
  eyeFace,
  FALLBACK_END_LINE,
  ringFill,
  leaveActions,
  loadRestPrefs,
  readRestPrefs,
  recommend,
  sceneOf,
  stageName,
  storeRestPrefs,
} from '../../src/rest/restRules';
import { coverFit, MOTION, motionBox, seatOf, seatOtter, SEATS } from '../../src/rest/seat';
import { POSES } from '../../src/pet/poses';
import type { Snapshot } from '../../src/types';

// Local times in the test zone (UTC+8).
const at = (h: number, m = 0) => Date.UTC(2026, 11, 14, h - 8, m);
const MIN = 60_000;

function snap(now: number, over: Record<string, unknown> = {}): Snapshot {
  return {
    now,
    settings: { profile: 'office', work: { dayCutoffHour: 0 } },
    rhythm: { currentStreakMs: 0 },
    care: { items: { water: { elapsedMs: 0, recorded: false }, eyes: { elapsedMs: 0, recorded: false } } },
    ai: { contextView: null, ambientCache: null },
    ...over,
  } as unknown as Snapshot;
}
const ctx = (over: Record<string, unknown>) => ({ ai: { contextView: { enabled: true, vector: {}, timingCue: null, mobileMode: false, afterSunset: false, ...over } } });

describe('rest preferences', () => {
  it.each<[string | null, object]>([
    [null, { soundOn: true, seen: false, lastScene: null, dimEyeCare: true, durationMin: 5 }],
    ['{not json', { soundOn: true, seen: false, lastScene: null, dimEyeCare: true, durationMin: 5 }],
    ['[1,2]', { soundOn: true, seen: false, lastScene: null, dimEyeCare: true, durationMin: 5 }],
    ['{"soundOn":false,"seen":true,"lastScene":"snow","dimEyeCare":false,"durationMin":10}', { soundOn: false, seen: true, lastScene: 'snow', dimEyeCare: false, durationMin: 10 }],
    ['{"soundOn":0,"seen":"yes","lastScene":"moon","dimEyeCare":null,"durationMin":7}', { soundOn: true, seen: false, lastScene: null, dimEyeCare: true, durationMin: 5 }],
    ['{"durationMin":"2"}', { soundOn: true, seen: false, lastScene: null, dimEyeCare: true, durationMin: 5 }],
  ])('%s reads as %j', (raw, prefs) => {
    expect(readRestPrefs(raw)).toEqual(prefs);
  });

  it('a write reads the stored value first and keeps the other fields', () => {
    localStorage.setItem('tide:restPrefs', '{"soundOn":false,"durationMin":7,"extra":1}');
    storeRestPrefs({ lastScene: 'sea' });
    expect(JSON.parse(localStorage.getItem('tide:restPrefs')!)).toEqual({ soundOn: false, seen: false, lastScene: 'sea', dimEyeCare: true, durationMin: 5 });
    expect(loadRestPrefs().lastScene).toBe('sea');
  });
});

describe('scene recommendation', () => {
  it.each<[string, Snapshot, string | null, string, string, string | null]>([
    ['evening screen glare', snap(at(19), ctx({ afterSunset: true, vector: { visualLoad: 0.65 } })), null, 'fire', 'eye', '晚间护眼降频'],
    ['rhythm drift', snap(at(10), ctx({ vector: { rhythmDrift: 0.7 } })), null, 'fire', 'eye', '晚间护眼降频'],
    ['after a meeting', snap(at(10), ctx({ timingCue: 'post_meeting' })), null, 'sea', 'eye', '长谈后的安静空档'],
    ['dense focus', snap(at(10), ctx({ vector: { cognitiveLoad: 0.8, bodyLoad: 0.68 } })), null, 'rain', 'eye', '高密度专注缓冲'],
    ['focus not ahead of the body', snap(at(10), ctx({ vector: { cognitiveLoad: 0.8, bodyLoad: 0.69 } })), null, 'rain', 'eye', null],
    ['on the move', snap(at(10), ctx({ mobileMode: true })), null, 'cafe', 'eye', '移动轻休匹配'],
    ['stiff from sitting', snap(at(10), ctx({ vector: { bodyLoad: 0.7 } })), null, 'forest', 'leave', '舒缓久坐紧绷'],
    ['a disabled context is ignored', snap(at(10), { ai: { contextView: { enabled: false, timingCue: 'post_meeting' } } }), null, 'rain', 'eye', null],
    ['late for office at 22:00', snap(at(22)), null, 'fire', 'eye', '晚间降频匹配'],
    ['late starts at 20:30', snap(at(20, 30)), null, 'fire', 'eye', '晚间降频匹配'],
    ['night owl at 22:00 is not late', snap(at(22), { settings: { profile: 'nightOwl' } }), null, 'rain', 'eye', null],
    ['night owl at 23:00', snap(at(23), { settings: { profile: 'nightOwl' } }), null, 'fire', 'eye', '晚间降频匹配'],
    ['50 minutes of streak', snap(at(10), { rhythm: { currentStreakMs: 50 * MIN } }), null, 'forest', 'leave', '连续专注 50 分钟'],
    ['eyes recorded 45 minutes ago', snap(at(10), { care: { items: { eyes: { elapsedMs: 45 * MIN, recorded: true } } } }), null, 'rain', 'eye', '舒缓盯屏酸胀'],
    ['eyes never recorded use the streak', snap(at(10), { rhythm: { currentStreakMs: 46 * MIN }, care: { items: { eyes: { elapsedMs: 0, recorded: false } } } }), null, 'rain', 'eye', '舒缓盯屏酸胀'],
    ['afternoon', snap(at(14)), null, 'cafe', 'eye', '午后缓冲时段'],
    ['afternoon after a long streak', snap(at(15, 20), { rhythm: { currentStreakMs: 35 * MIN } }), null, 'rain', 'eye', '午后缓冲时段'],
    ['afternoon ends at 15:30', snap(at(15, 30)), 'snow', 'snow', 'eye', null],
    ['otherwise the last scene', snap(at(10)), 'sea', 'sea', 'eye', null],
  ])('%s', (_n, s, last, scene, kind, reason) => {
    const r = recommend(s, last as never);
    expect([r.scene, r.recommend, r.reason]).toEqual([scene, kind, reason]);
  });
});

describe('breathing guide and progress', () => {
  it.each<[number, 'sigh' | 'tide', number, string, string]>([
    [0, 'sigh', 1, 'inhale1', '用鼻子轻轻吸气……'],
    [2599, 'sigh', 1, 'inhale1', '用鼻子轻轻吸气……'],
    [2600, 'sigh', 1, 'inhale2', '再补一小口，撑开胸口'],
    [4000, 'sigh', 1, 'exhale', '长长、慢慢地呼出去，把肩膀放下来'],
    [11_000, 'sigh', 2, 'inhale1', '用鼻子轻轻吸气……'],
    [4399, 'tide', 1, 'inhale1', '随浪涌慢慢吸气……'],
    [4400, 'tide', 1, 'exhale', '随浪退把气长长吐尽，松开眉心'],
    [60_000, 'tide', 4, 'exhale', '随浪退把气长长吐尽，松开眉心'],
    [-5, 'sigh', 1, 'inhale1', '用鼻子轻轻吸气……'],
  ])('at %d ms (%s): breath %d, %s', (e, kind, n, phase, cue) => {
    expect(breathAt(e, kind)).toEqual({ n, phase, cue });
  });

  it.each([
    [0, '初雨淅沥'],
    [0.339, '初雨淅沥'],
    [0.34, '雨声绵密'],
    [0.76, '雨势渐收'],
  ])('fraction %d is the stage %s', (f, stage) => {
    expect(stageName(f, sceneOf('rain').stages)).toBe(stage);
  });

  it.each([
    [45_000, '快到时间了', '0:45'],
    [45_001, '约剩 1 分钟', '0:46'],
    [61_000, '约剩 2 分钟', '1:01'],
    [300_000, '约剩 5 分钟', '5:00'],
    [0, '快到时间了', '0:00'],
  ])('%d ms left reads %s and %s', (ms, approx, clock) => {
    expect(approxLeft(ms)).toBe(approx);
    expect(clockLeft(ms)).toBe(clock);
  });

  // The clock ticks four times a second; the room redraws only when eyeFace changes.
  it.each<[string, number, number, 'sigh' | 'tide', boolean, boolean]>([
    ['within one second, clock shown', 299_900, 299_100, 'sigh', true, true],
    ['across a whole second, clock shown', 299_100, 298_900, 'sigh', true, false],
    ['across a whole second, clock hidden, ring still', 299_100, 298_900, 'sigh', false, true],
    ['when the ring gains a pixel', 297_600, 297_400, 'sigh', false, false],
    ['at a breath phase inside a second (2.6 s in)', 297_500, 297_300, 'sigh', false, false],
    ['at the tide exhale (4.4 s in)', 295_700, 295_500, 'tide', false, false],
    ['when the guide ends (44 s in)', 256_100, 255_900, 'sigh', false, false],
    ['at the stage change (34 %)', 198_050, 197_950, 'sigh', false, false],
    ['when the rough text turns (5 → 4 minutes)', 240_100, 239_900, 'sigh', false, false],
    ['past the guide, two seconds apart, clock hidden', 200_600, 198_400, 'sigh', false, true],
  ])('%s: same face %s', (_, a, b, kind, clock, same) => {
    expect(eyeFace(a, 300_000, kind, clock) === eyeFace(b, 300_000, kind, clock)).toBe(same);
  });

  it('every shown text and the ring step with the face', () => {
    // Any two times with one face show the same texts and the same filled ring; the exact
    // clock only when it is shown.
    for (const [total, clock] of [[300_000, false], [300_000, true], [120_000, false], [600_000, false]] as const) {
      const shown = (t: number) => [
        approxLeft(t), stageName(1 - t / total, sceneOf('rain').stages), breathAt(total - t, 'sigh'), ringFill(t, total), clock ? clockLeft(t) : '',
      ];
      const faces = new Set<string>();
      for (let t = total; t > 0; t -= 37) {
        faces.add(eyeFace(t, total, 'sigh', clock));
        const u = t - 211;
        if (eyeFace(t, total, 'sigh', clock) === eyeFace(u, total, 'sigh', clock)) expect(shown(u)).toEqual(shown(t));
      }
      // With the clock hidden, a rest of five minutes or more redraws less than once a second.
      if (!clock && total >= 300_000) expect(faces.size).toBeLessThan(total / 1000);
    }
  });

  it('an unknown scene is the first', () => {
    expect(sceneOf('moon').id).toBe('rain');
  });
});

describe('leave-the-desk order', () => {
  const first = (s: Snapshot) => leaveActions(s)[0].id;
  const water = (min: number) => ({ care: { items: { water: { elapsedMs: min * MIN, recorded: true }, eyes: { elapsedMs: 0, recorded: false } } } });

  it.each<[string, Snapshot, string]>([
    ['21:00, water 60 minutes ago', snap(at(21), water(60)), 'drink'],
    ['21:00, water 20 minutes ago', snap(at(21), water(20)), 'song'],
    ['after a meeting', snap(at(10), ctx({ timingCue: 'post_meeting' })), 'drink'],
    ['mobile at night', snap(at(22), ctx({ mobileMode: true })), 'song'],
    ['mobile by day', snap(at(10), ctx({ mobileMode: true })), 'sky'],
    ['visual load by day', snap(at(10), ctx({ vector: { visualLoad: 0.65 } })), 'sky'],
    ['a long streak', snap(at(10), { rhythm: { currentStreakMs: 45 * MIN } }), 'walk'],
    ['eyes 30 minutes by day', snap(at(10), { care: { items: { eyes: { elapsedMs: 30 * MIN, recorded: true } } } }), 'sky'],
    ['early morning is night', snap(at(5)), 'song'],
    ['otherwise', snap(at(10)), 'sky'],
  ])('%s', (_n, s, id) => {
    expect(first(s)).toBe(id);
  });

  it('keeps the other three in table order after the first', () => {
    expect(leaveActions(snap(at(10), { rhythm: { currentStreakMs: 45 * MIN } })).map((a) => a.id)).toEqual(['walk', 'drink', 'sky', 'song']);
  });

  it('puts an AI micro action first with its icon, kinds and a checked end line', () => {
    const micro = (m: Record<string, unknown>) =>
      leaveActions(snap(at(10), { ai: { contextView: null, ambientCache: { restMicroAction: { title: '伸个懒腰', minutes: 2, why: 'w', lead: 'l', ...m } } } }))[0];
    expect(micro({ resetTypes: ['eyes', 'movement'], endLine: '回来时记得喝水。' })).toMatchObject({ id: 'aiRest', icon: 'eye', resets: ['eyes', 'movement'], endLine: FALLBACK_END_LINE });
    expect(micro({ resetTypes: [], endLine: '舒展开了，真好呀！' })).toMatchObject({ icon: 'walk', resets: ['movement'], endLine: '舒展开了，真好呀！' });
    expect(micro({ resetTypes: ['water'] })).toMatchObject({ icon: 'cup', resets: ['water'] });
  });

  it.each([
    ['舒展开了，真好呀！', true],
    ['  走动开了一点吧～  ', true],
    ['太短了。', false],
    ['没有结尾的标点啊', false],
    ['回来时记得喝水。', false],
    ['坐回来时慢慢呼吸。', false],
    ['等你回来再说吧！', false],
    [null, false],
  ])('end line %j acceptable: %s', (line, ok) => {
    expect(endLineAcceptable(line)).toBe(ok);
  });
});

describe('backdrop fit and the seated otter', () => {
  it.each([
    [1200, 800, { left: 0, top: 0, width: 1200, height: 800 }],
    [1000, 1000, { left: -250, top: 0, width: 1500, height: 1000 }],
    [1920, 1000, { left: 0, top: -140, width: 1920, height: 1280 }],
    [1001, 667, { left: 0, top: 0, width: 1001, height: 667 }],
    [0, 800, { left: 0, top: 0, width: 0, height: 0 }],
  ])('a %dx%d box is covered by %j', (w, h, frame) => {
    expect(coverFit(w, h)).toEqual(frame);
  });

  it('aligns right on request', () => {
    expect(coverFit(1000, 1000, { focus: 'right' }).left).toBe(-500);
  });

  it('in a very wide box the seat centre row sits at the middle', () => {
    const f = coverFit(3000, 1000, { seat: SEATS.rain });
    expect(f.width).toBe(3000);
    expect(f.height).toBe(2000);
    // 1 − 0.285 − 0.1075 = 0.6075 of the frame height.
    expect(f.top + 0.6075 * f.height).toBeCloseTo(500, 0);
    // Not wide enough (2.4 exactly): centred.
    expect(coverFit(2400, 1000, { seat: SEATS.rain }).top).toBe(Math.round((1000 - 1600) / 2));
  });

  it('seats the napping otter on the rain seat from its figure bounds', () => {
    const frame = { width: 1536, height: 1024 };
    const { image, touch } = seatOtter(frame, SEATS.rain, 'nap', POSES.nap.bounds);
    const L = (912 - 533) / 1024;
    const P = (0.14 / L) * 1024;
    expect(image.size).toBeCloseTo(P, 6);
    expect(image.left).toBeCloseTo(0.675 * 1536 - P / 2, 6);
    expect(image.top).toBeCloseTo(0.715 * 1024 - P * (1 - 112 / 1024), 6);
    // The feet of the figure land on the seat.
    expect(image.top + (912 / 1024) * image.size).toBeCloseTo(0.715 * 1024, 6);
    expect(touch.height).toBeCloseTo(0.14 * 1024, 6);
    expect(touch.width).toBeCloseTo((P * (827 - 196)) / 1024, 6);
    expect(touch.top + touch.height).toBeCloseTo(0.715 * 1024, 6);
  });

  it("holds each scene's moving part as the art manifest measured it", () => {
    const manifest = JSON.parse(readFileSync(resolve(process.cwd(), 'art/manifest.json'), 'utf8')) as { assets: { stem: string; motion?: number[] }[] };
    const loops = manifest.assets.filter((a) => /^rest-.*-loop$/.test(a.stem));
    expect(loops.map((a) => a.stem.slice(5, -5)).sort()).toEqual(Object.keys(MOTION).sort());
    for (const a of loops) expect(a.motion, a.stem).toEqual([...MOTION[a.stem.slice(5, -5) as keyof typeof MOTION]]);
  });

  it.each([
    // The painting's own size: the box as measured.
    [1536, 1024, 'rain', { left: 72, top: 72, width: 792, height: 592 }],
    // Scaled down, rounded outwards: 72 * 0.78125 = 56.25, (72 + 792) * 0.78125 = 675.
    [1200, 800, 'rain', { left: 56, top: 56, width: 619, height: 463 }],
    // Never past the frame's edges.
    [1001, 667, 'sea', { left: 0, top: 62, width: 1001, height: 392 }],
    [0, 0, 'fire', { left: 0, top: 0, width: 0, height: 0 }],
  ] as const)('a %dx%d frame of %s moves in %j', (width, height, scene, box) => {
    expect(motionBox({ width, height }, scene)).toEqual(box);
  });

  it('reading uses the full seat height; an unknown scene sits in the room', () => {
    const { touch } = seatOtter({ width: 1536, height: 1024 }, seatOf('cafe'), 'read', POSES.read.bounds);
    expect(touch.height).toBeCloseTo(0.215 * 1024, 6);
    expect(seatOf('moon')).toBe(SEATS.room);
    expect(seatOf(null).pose).toBe('read');
  });
});
