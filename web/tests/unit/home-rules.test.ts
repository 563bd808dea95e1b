import { describe, expect, it } from 'vitest';
import { BEAT_MS, beatValues, sceneTick, stripOffset, swing, TICK_MS } from '../../src/home/beat';
import {
  ambienceGain, cupSize, dailyGoal, guideTiming, hintShown, mss, offworkReached, parseAmbiencePref, quietState, rectStyle,
  restNudgeWanted, routeAction, sceneResting, textSizeClass, ZONES,
} from '../../src/home/rules';
import { awayDurationText } from '../../src/away/awayTexts';
import { awayKindTag } from '../../src/away/AwayPage';
import type { Snapshot } from '../../src/types';

const at = (h: number, mi = 0) => new Date(2026, 11, 14, h, mi).getTime();
const snap = (over: Partial<Snapshot> & { settings?: Snapshot['settings'] } = {}): Snapshot => ({ now: at(12), settings: {}, ...over });

describe('values from the snapshot', () => {
  it.each([
    [undefined, 250, undefined, 1700],
    [0, 250, 0, 1700],
    [350, 350, 2000, 2000],
    [99.6, 100, 499, 500],
    [1000, 800, 9000, 5000],
    [50, 100, 5000.4, 5000],
  ])('cup %s → %s, daily %s → %s', (cupMl, cup, dailyMl, goal) => {
    const s = snap({ settings: { care: { water: { cupMl, dailyMl } } } });
    expect([cupSize(s), dailyGoal(s)]).toEqual([cup, goal]);
  });

  it.each([
    ['active', false], ['unknown', false], [undefined, false],
    ['idle', true], ['away', true], ['locked', true], ['sleeping', true],
  ])('the scene rests while the activity is %s: %s', (activity, resting) => {
    expect(sceneResting(snap({ runtime: activity === undefined ? undefined : { activity } }))).toBe(resting);
    // The top-level copy of the state is read when the runtime block lacks it.
    expect(sceneResting(snap({ activity }))).toBe(resting);
  });

  it.each([
    [100, ''], [149, ''], [150, 'is-large'], [199, 'is-large'], [200, 'is-xlarge'], [undefined, ''],
  ])('font scale %s gives "%s"', (scale, cls) => expect(textSizeClass(scale)).toBe(cls));

  it('lays zones out in percent of the 1536 × 1024 frame', () => {
    expect(rectStyle(ZONES.cup)).toEqual({ left: '70.9635%', top: '54.1992%', width: '8.2031%', height: '9.5703%' });
    expect(rectStyle([0, 0, 1536, 1024])).toEqual({ left: '0%', top: '0%', width: '100%', height: '100%' });
  });
});

describe('the off-work chip', () => {
  it.each([
    // Hours below the cutoff count as hour + 24 on both sides.
    [1, 4, 0, 59, false],
    [1, 4, 1, 0, true],
    [1, 4, 3, 59, true],
    [1, 4, 4, 0, false],
    [1, 4, 23, 59, false],
    [18, 0, 17, 59, false],
    [18, 0, 18, 0, true],
    [18, 0, 23, 59, true],
    [18, 0, 0, 30, false],
    [undefined, undefined, 18, 0, true],
    [undefined, undefined, 17, 0, false],
    [30, 0, 23, 0, true],
    [22, 9, 1, 0, true],
  ])('off-work %s, cutoff %s at %s:%s → %s', (hour, cutoff, h, m, shown) => {
    expect(offworkReached(at(h, m), hour, cutoff)).toBe(shown);
  });
});

describe('the quiet charm', () => {
  const now = at(12);
  it.each<[string, Snapshot['runtime'], boolean | undefined, boolean, string]>([
    ['nothing', {}, undefined, false, '勿扰'],
    ['meeting without an end', { meeting: true }, undefined, true, '会议勿扰'],
    ['meeting with an end', { meeting: true, meetingUntil: at(13, 5) }, undefined, true, '勿扰至 13:05'],
    ['paused and in a meeting', { paused: true, meeting: true }, undefined, true, '已暂停'],
    ['auto meeting with the switch', { autoMeeting: true }, true, true, '自动会议静音'],
    ['auto meeting without the switch', { autoMeeting: true }, false, false, '勿扰'],
    ['muted', { muteUntil: at(23, 59), snoozeUntil: at(12, 30) }, undefined, true, '今日静音'],
    ['mute over', { muteUntil: now }, undefined, false, '勿扰'],
    ['snoozed', { snoozeUntil: at(12, 30) }, undefined, true, '稍后至 12:30'],
  ])('%s', (_, runtime, meetingMute, quiet, label) => {
    expect(quietState(snap({ now, runtime, settings: { notify: { meetingMute } } }))).toEqual({ quiet, label });
  });
});

describe('page storage', () => {
  it.each([
    [null, { enabled: false, kind: 'forest', volume: 45 }],
    ['{"kind":"sea"}', { enabled: false, kind: 'forest', volume: 45 }],
    ['{"kind":"sea","enabled":true,"volume":80}', { enabled: false, kind: 'forest', volume: 45 }],
    ['not json', { enabled: false, kind: 'forest', volume: 45 }],
    ['[1,2]', { enabled: false, kind: 'forest', volume: 45 }],
    ['null', { enabled: false, kind: 'forest', volume: 45 }],
    ['{"kind":"rain","enabled":true,"volume":62.6}', { enabled: true, kind: 'rain', volume: 63 }],
    ['{"kind":"fire","enabled":"true","volume":140}', { enabled: false, kind: 'fire', volume: 100 }],
    ['{"kind":"forest","enabled":true,"volume":"60"}', { enabled: true, kind: 'forest', volume: 45 }],
    ['{"kind":"rain","volume":-5}', { enabled: false, kind: 'rain', volume: 0 }],
  ])('home ambience %s', (text, pref) => expect(parseAmbiencePref(text)).toEqual(pref));

  it.each([
    [50, 30, 0.5], [null, 30, 0.3], [null, undefined, 0.45], [0, 80, 0.02], [undefined, 'x', 0.45],
  ])('gain of stored %s and desktop %s is %s', (stored, desktop, gain) => expect(ambienceGain(stored as number | null, desktop)).toBeCloseTo(gain, 6));

  it.each([
    [null, true], ['dismissed', false], ['shown', true], ['', true],
  ])('first hint with %j shows: %s', (stored, shown) => expect(hintShown(stored)).toBe(shown));

  it.each([
    [null, true], ['{"seen":true}', false], ['{"seen":"true"}', true], ['{oops', true], ['{"soundOn":false}', true],
  ])('rest nudge with %j: %s', (stored, wanted) => expect(restNudgeWanted(stored)).toBe(wanted));
});

describe('route parameters', () => {
  it.each([
    ['book:record:evt_42', { kind: 'book', page: 'records', recordId: 'evt_42' }],
    ['book:record:', null],
    ['book:review', { kind: 'book', page: 'review' }],
    ['book:tickets', { kind: 'tickets' }],
    ['book:growth', { kind: 'book', page: 'growth' }],
    ['book:memoir', { kind: 'book', page: 'growth' }],
    ['book:collection', { kind: 'book', page: 'growth' }],
    ['book:records', { kind: 'book', page: 'records' }],
    ['book:home', { kind: 'book', page: 'home' }],
    ['action:water', { kind: 'dialog', dialog: 'cup' }],
    ['action:eyes', { kind: 'dialog', dialog: 'eyes' }],
    ['action:movement', { kind: 'dialog', dialog: 'cloud' }],
    ['action:rest', null],
    ['book:', null],
    [null, null],
  ])('%s', (param, action) => expect(routeAction(param)).toEqual(action));
});

describe('guide timing', () => {
  it.each([
    [{ durationMs: 20_000, endsAt: 30_000, step: 'running' }, 10_000, { total: 20, left: 20, ready: false }],
    [{ durationMs: 20_000, endsAt: 30_000, step: 'running' }, 5_000, { total: 20, left: 20, ready: false }],
    [{ durationMs: 20_000, endsAt: 30_000, step: 'running' }, 29_001, { total: 20, left: 1, ready: false }],
    [{ durationMs: 20_000, endsAt: 30_000, step: 'running' }, 30_000, { total: 20, left: 0, ready: true }],
    [{ durationMs: 20_000, endsAt: 30_000, step: 'awaiting' }, 12_000, { total: 20, left: 18, ready: true }],
    [{ durationMs: 0, endsAt: 0, step: 'running' }, 0, { total: 1, left: 0, ready: true }],
  ])('%j at %s', (g, clock, timing) => expect(guideTiming(g, clock)).toEqual(timing));

  it.each([[0, '0:00'], [9, '0:09'], [65, '1:05'], [600, '10:00']])('%s s reads %s', (s, text) => expect(mss(s)).toBe(text));
});

describe('away', () => {
  it.each([
    [20_000, '1 分钟'],
    [89_000, '1 分钟'],
    [90_000, '2 分钟'],
    [90 * 60_000, '1 小时 30 分钟'],
    [120 * 60_000, '2 小时'],
    [-5_000, '1 分钟'],
  ])('an away of %s ms reads %s', (ms, text) => expect(awayDurationText(1_000_000, 1_000_000 + ms)).toBe(text));

  it.each([[null, '离开中'], ['noon', '午间中'], ['walk', '走动中'], ['sea', '离开中']])('kind %s tags %s', (kind, tag) => expect(awayKindTag(kind)).toBe(tag));
});

describe('the scene beat', () => {
  it.each([
    [0, 8, 0],
    [2, 8, 0.5],
    [4, 8, 1],
    [6, 8, 0.5],
    [8, 8, 0],
    [-1, 8, 0.25],
    [3, 6, 1],
  ])('beat %i of a %i-beat cycle stands at %f', (k, n, p) => expect(swing(k, n)).toBeCloseTo(p, 9));

  it('flies the butterfly over 8.4 s, breathes the halo over 4.8 s and starts the fireflies apart', () => {
    expect(BEAT_MS * 7).toBe(8400);
    expect(BEAT_MS * 4).toBe(4800);
    const v = beatValues(1);
    expect(v).toEqual({ fly: swing(1, 7), glow: [swing(1, 5), swing(3, 5), swing(5, 5)], breath: 0.5 });
    expect(beatValues(7).fly).toBe(0);
  });

  // The otter's breath (8 frames of 400 ms) and the small motions share the clock's ticks.
  it.each([
    [0, 0, 0],
    [1, 1, null],
    [2, 2, null],
    [3, 3, 1],
    [7, 7, null],
    [8, 0, null],
    [9, 1, 3],
    [24, 0, 8],
  ])('tick %i shows frame %i and beat %s', (t, frame, beat) => expect(sceneTick(t)).toEqual({ frame, beat }));

  it('places the strip so that each frame fills the square', () => {
    expect(TICK_MS * 8).toBe(3200);
    expect([0, 1, 7].map(stripOffset)).toEqual(['0.0000%', '14.2857%', '100.0000%']);
  });
});
