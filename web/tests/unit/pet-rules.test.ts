import { describe, expect, it } from 'vitest';
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { actorBox, figureClip, fitTransform, poseArt, POSES, poseStem, poseStrip, smallPose, touchBox } from '../../src/pet/poses';
import type { ScenePose } from '../../src/pet/poses';
import { choosePresence, drawnPose, fallbackLife, lifeOf, sceneLine, weatherLine } from '../../src/pet/presence';
import type { PresenceInput } from '../../src/pet/presence';
import { souvenirArt } from '../../src/pet/souvenir';
import { clipName, nameTooLong } from '../../src/pet/PetDialogs';

// Unit tests run in Asia/Shanghai (UTC+8, no daylight saving).
const at = (y: number, mo: number, d: number, h: number, mi: number) => new Date(y, mo - 1, d, h, mi).getTime();
const manifest = JSON.parse(readFileSync(resolve(process.cwd(), 'art/manifest.json'), 'utf8')) as {
  baseline: number;
  frame: number;
  assets: { stem: string; file: string; pose?: string; bounds?: number[]; baseline?: number }[];
};

describe('pose table against the art manifest', () => {
  it('has every pose with the manifest bounds and baseline, and its files in the assets', () => {
    expect(manifest.frame).toBe(1024);
    for (const [pose, row] of Object.entries(POSES)) {
      const stem = poseStem(pose);
      const still = manifest.assets.find((a) => a.stem === stem);
      expect(still, stem).toBeDefined();
      expect(still!.bounds, stem).toEqual(row.bounds);
      expect(still!.baseline ?? manifest.baseline, stem).toBe(912);
      expect(row.bounds[3], stem).toBe(912);
      for (const reduced of [true, false]) {
        expect(existsSync(resolve(process.cwd(), 'src/assets', poseArt(pose, reduced))), `${pose} ${reduced}`).toBe(true);
        expect(existsSync(resolve(process.cwd(), 'src/assets', poseStrip(pose, reduced))), `${pose} ${reduced} strip`).toBe(true);
      }
    }
  });

  it.each([
    ['travelAway', 'otter-travel-away'],
    ['travelHome', 'otter-travel-home'],
    ['idle', 'otter-idle'],
  ])('names %s as %s', (pose, stem) => expect(poseStem(pose)).toBe(stem));

  it.each<[string, boolean, string]>([
    ['read', false, 'otter-read-loop.webp'],
    ['read', true, 'otter-read.png'],
    ['welcome', false, 'otter-welcome.png'],
    ['evening', false, 'otter-evening.png'],
  ])('art of %s (reduced %s) is %s', (pose, reduced, file) => expect(poseArt(pose, reduced)).toBe(file));

  it.each<[string, boolean, string]>([
    ['read', false, 'otter-read-strip.webp'],
    ['travelAway', false, 'otter-travel-away-strip.webp'],
    ['read', true, 'otter-read.png'],
    ['welcome', false, 'otter-welcome.png'],
  ])('home scene art of %s (reduced %s) is %s', (pose, reduced, file) => expect(poseStrip(pose, reduced)).toBe(file));

  it.each([
    ['idle', 'translateX(0.000%) scale(1.0000)'],
    ['read', 'translateX(-1.855%) scale(0.9679)'],
    ['nap', 'translateX(-0.342%) scale(0.9200)'],
    ['gaze', 'translateX(0.098%) scale(1.0112)'],
    ['drink', 'translateX(-1.270%) scale(0.9837)'],
    ['welcome', 'translateX(0.195%) scale(1.0432)'],
    ['unknown', 'translateX(0.000%) scale(1.0000)'],
  ])('fits %s with %s', (pose, transform) => expect(fitTransform(pose)).toBe(transform));

  it('clips each picture to its figure as the fit transform shows it, and to little more', () => {
    // The figure's corners moved by the transform the page applies (origin 50% 89%).
    const shown = (artPose: ScenePose, pose: ScenePose) => {
      const [, tx, s] = /translateX\((-?[\d.]+)%\) scale\(([\d.]+)\)/.exec(fitTransform(pose))!.map(Number);
      const [x0, y0, x1, y1] = POSES[artPose].bounds.map((v) => (v / 1024) * 100);
      const x = (u: number) => 50 + (u - 50) * s + tx;
      const y = (v: number) => 89 + (v - 89) * s;
      return { left: x(x0), top: y(y0), right: x(x1), bottom: y(y1) };
    };
    const pairs = (Object.keys(POSES) as ScenePose[]).flatMap((p) => [[p, p], [p, 'nap'], ['stretch', p]] as [ScenePose, ScenePose][]);
    for (const [artPose, pose] of pairs) {
      const c = figureClip(artPose, pose);
      const f = shown(artPose, pose);
      const at = `${artPose} as ${pose}`;
      expect(c.left, at).toBeLessThanOrEqual(f.left - 0.5);
      expect(c.top, at).toBeLessThanOrEqual(f.top - 0.5);
      expect(c.left + c.width, at).toBeGreaterThanOrEqual(f.right + 0.5);
      expect(c.top + c.height, at).toBeGreaterThanOrEqual(Math.min(100, f.bottom + 0.5));
      expect(c.left, at).toBeGreaterThanOrEqual(0);
      expect(c.top + c.height, at).toBeLessThanOrEqual(100);
      expect(c.width, at).toBeLessThanOrEqual(f.right - f.left + 2);
    }
    const idle = figureClip('idle', 'idle');
    expect((idle.width * idle.height) / 100).toBeLessThan(35);
  });

  it('places the actor so the feet stand on the baseline and the figure is 0.325 of the scene tall', () => {
    const box = actorBox();
    expect(box.left).toBeCloseTo(54, 6);
    expect(box.height).toBeCloseTo((0.325 / (735 / 1024)) * 100, 6);
    // The feet line (912 of 1024) of the frame lands on 68.5 % from the top.
    expect(box.bottom + ((1024 - 912) / 1024) * box.height).toBeCloseTo(31.5, 6);
    const nap = touchBox('nap');
    expect(nap).toMatchObject({ left: 54, height: 32.5 });
    expect(nap.bottom).toBeCloseTo(31.5, 6);
    expect(nap.aspect).toBeCloseTo(631 / 379, 6);
  });

  it.each([
    ['reading', 'portrait-read.png', '阅读', false],
    ['need', 'portrait-drink.png', '等你一起休息', false],
    ['peek', 'portrait-peek.png', '探头看', true],
    ['wave', 'portrait-return.png', '陪伴', false],
    ['whatever', 'portrait-idle.png', '陪伴', false],
  ])('small art of %s', (name, art, label, peek) => expect(smallPose(name)).toEqual({ art, label, peek }));
});

describe('the fallback life', () => {
  it.each([
    // 22:29 is slot 116 of the 07:00 cycle: read, 22:28 to 22:36.
    [at(2026, 12, 14, 22, 29), 'read', 0, at(2026, 12, 14, 22, 28), at(2026, 12, 14, 22, 36)],
    [at(2026, 12, 14, 22, 30), 'nap', 3, at(2026, 12, 14, 22, 30), at(2026, 12, 15, 7, 0)],
    [at(2026, 12, 15, 6, 59), 'nap', 3, at(2026, 12, 14, 22, 30), at(2026, 12, 15, 7, 0)],
    [at(2026, 12, 14, 12, 0), 'gaze', 1, at(2026, 12, 14, 11, 56), at(2026, 12, 14, 12, 4)],
    [at(2026, 12, 14, 7, 0), 'read', 0, at(2026, 12, 14, 7, 0), at(2026, 12, 14, 7, 8)],
    [at(2026, 12, 14, 7, 24), 'nap', 3, at(2026, 12, 14, 7, 24), at(2026, 12, 14, 7, 32)],
  ])('at %s is %s', (now, activity, cycleIndex, startedAt, endsAt) => {
    expect(fallbackLife(now)).toEqual({ version: 1, activity, cycleIndex, startedAt, endsAt, lastReturnedTripId: null });
  });

  it('takes the snapshot life only for the four daily activities, with defaults for missing numbers', () => {
    const noon = at(2026, 12, 14, 12, 0);
    expect(lifeOf({ activity: 'nap', lastReturnedTripId: 'trip_1' }, noon)).toEqual({
      version: 1, activity: 'nap', startedAt: 0, endsAt: 0, cycleIndex: 0, lastReturnedTripId: 'trip_1',
    });
    expect(lifeOf({ activity: 'pack', cycleIndex: 2 }, noon).activity).toBe('gaze');
    expect(lifeOf(null, noon).activity).toBe('gaze');
  });
});

describe('presence', () => {
  const NOW = at(2026, 12, 14, 12, 0);
  const base: PresenceInput = {
    journeyIdentityResolved: true,
    travelStatus: null,
    life: { ...fallbackLife(NOW), activity: 'read' },
    seenTripId: null,
    reaction: null,
    guide: null,
    touchUntil: 0,
    now: NOW,
  };
  it.each<[string, Partial<PresenceInput>, ScenePose | null, string, string]>([
    ['unresolved identity', { journeyIdentityResolved: false, travelStatus: 'away' }, null, 'unresolved', '正在铺好草地上的垫子'],
    ['trip away', { travelStatus: 'away', reaction: { pose: 'drink', until: NOW + 1000 } }, null, 'travel', '留了一张垫边小便条'],
    ['trip due', { travelStatus: 'due' }, null, 'travel', '留了一张垫边小便条'],
    ['trip settled', { travelStatus: 'done' }, 'read', 'daily', '正捧着书陪你'],
    ['returned trip not seen', { life: { ...base.life, lastReturnedTripId: 't1' }, reaction: { pose: 'drink', until: NOW + 1000 } }, 'return', 'returned', '揣着小票跑回来啦'],
    ['returned trip seen', { life: { ...base.life, lastReturnedTripId: 't1' }, seenTripId: 't1' }, 'read', 'daily', '正捧着书陪你'],
    ['reaction running', { reaction: { pose: 'drink', until: NOW + 1 }, guide: { type: 'eyes', step: 'running' } }, 'drink', 'reaction', '咕咚咕咚喝水中'],
    ['reaction over', { reaction: { pose: 'drink', until: NOW } }, 'read', 'daily', '正捧着书陪你'],
    ['eyes guide', { guide: { type: 'eyes', step: 'running' }, touchUntil: NOW + 10 }, 'gaze', 'guide', '正在陪你望向远处'],
    ['movement guide', { guide: { type: 'movement', step: 'running' } }, 'stretch', 'guide', '正在陪你舒展筋骨'],
    ['guide awaiting', { guide: { type: 'eyes', step: 'awaiting' } }, 'read', 'daily', '正捧着书陪你'],
    ['touch while napping', { life: { ...base.life, activity: 'nap' }, touchUntil: NOW + 10 }, 'nap', 'touch', '迷迷糊糊蹭了蹭你的手'],
    ['touch', { touchUntil: NOW + 10 }, 'read', 'touch', '开心地眯起眼睛蹭了蹭你'],
    ['daily', {}, 'read', 'daily', '正捧着书陪你'],
  ])('%s', (_, over, pose, source, title) => {
    const p = choosePresence({ ...base, ...over });
    expect([p.pose, p.source, p.title]).toEqual([pose, source, title]);
  });

  it('draws the return pose while the away question waits, and nothing without a pose', () => {
    const daily = choosePresence(base);
    expect(drawnPose(daily, true)).toBe('return');
    expect(drawnPose(daily, false)).toBe('read');
    expect(drawnPose(choosePresence({ ...base, travelStatus: 'away' }), true)).toBe(null);
  });

  it('uses the weather line only for the daily presence at home', () => {
    const rain = { condition: 'rain', tempC: 12 };
    expect(sceneLine(choosePresence(base), rain).weather).toBe('你那边今天好像在下雨，倒杯热水暖暖手吧。');
    expect(sceneLine(choosePresence({ ...base, touchUntil: NOW + 10 }), rain).weather).toBe(null);
    expect(sceneLine(choosePresence({ ...base, travelStatus: 'away' }), rain)).toEqual({ line: '我替你出门吹吹风啦！水杯留在木桩上，你忙的时候也记得喝水歇眼睛～', weather: null });
  });

  it.each([
    [{ condition: 'snow' }, '外头在下雪呢，手边记得放一杯热茶暖暖身子。'],
    [{ condition: 'windy', tempC: 40 }, '外面风不小呢，在屋里安心忙，顺手喝口温水吧。'],
    [{ condition: 'clear', tempC: 8 }, '今天外面挺冷的，多喝点温水，别让肩膀冻僵啦。'],
    [{ condition: 'clear', tempC: 8.5 }, null],
    [{ condition: 'clear', tempC: 32 }, '今天外面有点闷热，记得多补两口水歇一歇。'],
    [{ condition: 'cloudy' }, null],
    [null, null],
  ])('weather %j gives %s', (w, line) => expect(weatherLine(w)).toBe(line));
});

describe('keepsakes and names', () => {
  it.each([
    ['disc_stage_2', 'stage_2.png'],
    ['souv_home_window', 'home_window.png'],
    ['disc_special_forest', 'special_forest.png'],
    ['disc_trip_sea', null],
    [null, 'trip_river.png'],
  ])('souvenir of %s is %s', (id, file) => expect(souvenirArt(id)).toBe(file));

  it('cuts typed names at 32 code points and refuses more than 16 characters', () => {
    const flags = '🇨🇳'.repeat(16);
    expect(flags.length).toBe(64);
    expect(clipName(flags)).toBe(flags);
    expect(clipName('🇨🇳'.repeat(17))).toBe(flags);
    expect(nameTooLong(flags)).toBe(false);
    expect(nameTooLong('一二三四五六七八九十一二三四五六七')).toBe(true);
    expect(nameTooLong('  一二三四五六七八九十一二三四五六  ')).toBe(false);
  });
});
