import { describe, expect, it } from 'vitest';
import {
  captureCareLabel, captureDefaults, captureIds, capturePlan, cooldownLeft, cooldownText, cupChoices, customAmountOk, goalId, operationId,
  vitalityDelta,
} from '../../src/care/rules';
import type { CaptureProposal, Snapshot } from '../../src/types';
import { cupAmount, initialCupState, pickCupPill, toggleCupCustom, typeCupAmount, type CupState } from '../../src/care/CareDialogs';

const snap = (now: number, lastConfirmedAt: number | null): Snapshot => ({
  now,
  settings: {},
  care: { items: { water: { lastConfirmedAt }, eyes: { lastConfirmedAt }, movement: { lastConfirmedAt } } },
});

describe('cup choices', () => {
  it.each([
    [350, [150, 350, 500]],
    [200, [150, 200, 350, 500]],
    [150, [150, 350, 500]],
    [800, [150, 350, 500, 800]],
  ])('cup %s gives %j', (cup, pills) => expect(cupChoices(cup)).toEqual(pills));

  it.each([[50, true], [2000, true], [49, false], [2001, false], [NaN, false], [Infinity, false], [375, true]])(
    'custom %s ml is allowed: %s',
    (v, ok) => expect(customAmountOk(v)).toBe(ok),
  );
});

describe('reward cooldowns', () => {
  const T = 10_000_000;
  it.each<[string, 'water' | 'eyes' | 'movement', number | null, number, number, number]>([
    ['never confirmed', 'water', null, T, 0, 0],
    ['just now', 'water', T, T, 0, 600_000],
    ['four minutes ago', 'eyes', T - 240_000, T, 0, 360_000],
    ['the scene clock is later', 'water', T - 240_000, T, T + 60_000, 300_000],
    ['movement is 15 minutes', 'movement', T - 60_000, T, 0, 840_000],
    ['over', 'water', T - 600_000, T, 0, 0],
    ['confirmed in the future', 'water', T + 60_000, T, 0, 600_000],
  ])('%s', (_, kind, last, now, sceneClock, left) => expect(cooldownLeft(snap(now, last), kind, sceneClock)).toBe(left));

  it.each([[1, '1 分钟'], [60_000, '1 分钟'], [60_001, '2 分钟'], [600_000, '10 分钟']])('%s ms reads %s', (ms, text) =>
    expect(cooldownText(ms)).toBe(text),
  );
});

describe('operation ids and vitality', () => {
  it('makes scene, capture and goal ids in their forms, distinct within one millisecond', () => {
    expect(operationId('scene', 1700)).toMatch(/^scene-1700-[0-9a-z]+$/);
    expect(operationId('capture', 1700)).toMatch(/^capture-1700-[0-9a-z]+$/);
    const ids = [0, 1, 2].map((i) => goalId(i, 1700));
    ids.forEach((id, i) => expect(id).toMatch(new RegExp(`^goal-1700-${i}-[0-9a-z]{4}$`)));
    expect(new Set(ids).size).toBe(3);
  });

  it.each([
    [10, 13, 3], [10, 10, 0], [10, 8, 0], [undefined, 4, 4], [10, undefined, 0],
  ])('from %s to %s the celebration shows +%s', (before, after, delta) => {
    expect(vitalityDelta(before, { now: 0, settings: {}, travel: { todayVitality: after } })).toBe(delta);
  });
});

describe('quick capture', () => {
  const full: CaptureProposal = {
    otterReply: '收到',
    careTypes: ['water', 'eyes'],
    waterMl: 300,
    reflectionText: '眼睛有点酸',
    mood: 'low',
    goals: ['早点睡', '买水杯'],
    suggestRestMin: 5,
  };
  const ids = { operationId: 'capture-1-abc', goalIds: ['goal-1-0-aaaa', 'goal-1-1-bbbb'] };

  // Offered and preselected are the same: a choice is there only when it records something.
  it.each<[CaptureProposal, { care: boolean; reflection: boolean; goals: boolean }]>([
    [full, { care: true, reflection: true, goals: true }],
    [{ careTypes: [], waterMl: 200 }, { care: true, reflection: false, goals: false }],
    [{ careTypes: [], waterMl: null, reflectionText: '', goals: [] }, { care: false, reflection: false, goals: false }],
    [{ careTypes: [], reflectionText: '  ', goals: [] }, { care: false, reflection: false, goals: false }],
    [{ careTypes: ['nap'] } as unknown as CaptureProposal, { care: false, reflection: false, goals: false }],
  ])('offers and preselects for %j', (p, choice) => expect(captureDefaults(p)).toEqual(choice));

  it.each<[CaptureProposal, string]>([
    [full, '记下照顾：喝水、远眺 · 300 mL'],
    [{ careTypes: [], waterMl: 300 }, '记下照顾：喝水 · 300 mL'],
    [{ careTypes: ['movement'] }, '记下照顾：活动'],
    [{ careTypes: ['eyes'], waterMl: 300 }, '记下照顾：远眺'],
  ])('labels the care choice of %j', (p, label) => expect(captureCareLabel(p)).toBe(label));

  it('applies care, the note and each goal in this order with the ids of the proposal', () => {
    const steps = capturePlan(full, { care: true, reflection: true, goals: true }, ids, '2026-12-14');
    expect(steps.map((s) => [s.command, s.args])).toEqual([
      ['confirm_care', { types: ['water', 'eyes'], amountMl: 300, operationId: 'capture-1-abc' }],
      ['reflection_save', { date: '2026-12-14', text: '眼睛有点酸', mood: 'low' }],
      ['goal_add', { id: 'goal-1-0-aaaa', text: '早点睡', scope: 'day' }],
      ['goal_add', { id: 'goal-1-1-bbbb', text: '买水杯', scope: 'day' }],
    ]);
  });

  it.each<[string, CaptureProposal, { care: boolean; reflection: boolean; goals: boolean }, string[]]>([
    ['nothing ticked', full, { care: false, reflection: false, goals: false }, []],
    ['care without water sends no amount', { ...full, careTypes: ['eyes'] }, { care: true, reflection: false, goals: false }, ['confirm_care:eyes:']],
    ['an amount without care types records water with it', { ...full, careTypes: [] }, { care: true, reflection: false, goals: false }, ['confirm_care:water:300']],
    ['no kinds and no amount record no care', { ...full, careTypes: [], waterMl: null }, { care: true, reflection: false, goals: false }, []],
    ['goals only', full, { care: false, reflection: false, goals: true }, ['goal_add', 'goal_add']],
  ])('%s', (_, p, choice, expected) => {
    const got = capturePlan(p, choice, ids, '2026-12-14').map((s) =>
      s.command === 'confirm_care' && !p.careTypes?.includes('water') ? `confirm_care:${[...s.args.types, s.args.amountMl].join(':')}` : s.command,
    );
    expect(got).toEqual(expected);
  });

  it('makes one set of ids per proposal', () => {
    const a = captureIds(full, 5);
    expect(a.operationId).toMatch(/^capture-5-/);
    expect(a.goalIds).toHaveLength(2);
    expect(a.goalIds[0]).not.toBe(a.goalIds[1]);
  });
});

describe('the cup dialog amount', () => {
  type Step = (s: CupState) => CupState;
  const pill = (n: number): Step => (s) => pickCupPill(s, n);
  const type = (text: string): Step => (s) => typeCupAmount(s, text);
  const toggle: Step = toggleCupCustom;
  it.each<[string, number, Step[], number]>([
    ['the cup as it opens', 350, [], 350],
    ['a pill', 350, [pill(500)], 500],
    ['a typed amount', 250, [toggle, type('420')], 420],
    ['a typed amount, field closed', 250, [toggle, type('420'), toggle], 420],
    ['field emptied: the cup', 250, [toggle, type('')], 250],
    ['field emptied and closed: the cup', 250, [toggle, type(''), toggle], 250],
    ['field emptied after a pill: the pill', 250, [pill(150), toggle, type(' '), toggle], 150],
    ['pill, typed, emptied: the pill', 250, [pill(500), toggle, type('375'), type(''), toggle], 500],
    ['typed, emptied, pill typed over', 250, [toggle, type(''), pill(350)], 350],
  ])('%s', (_, cup, steps, amount) => {
    const state = steps.reduce((s, step) => step(s), initialCupState(cup));
    expect(cupAmount(state)).toBe(amount);
    expect(Number.isFinite(Number(state.customText)) || state.customText.trim() === '').toBe(true);
    expect(JSON.stringify({ amountMl: cupAmount(state) })).toBe(`{"amountMl":${amount}}`);
  });

  it('sends no amount only when marked as drunk without millilitres', () => {
    expect(cupAmount({ ...initialCupState(250), markOnly: true })).toBeNull();
  });
});
