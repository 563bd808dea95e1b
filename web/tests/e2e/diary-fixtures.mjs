// Real snapshots for the diary's end-to-end tests: each fixture seeds a document in a
// temporary data folder (the default document with a few fields set, then real commands
// through `tide-harness run`) and takes the snapshot the native side would send.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { TZ, local } from './harness.mjs';

const ROOT = new URL('../../../', import.meta.url).pathname;

/** The newest harness build in the tree, or the one TIDE_HARNESS names; null when none is built. */
export function harnessPath() {
  if (process.env.TIDE_HARNESS) return process.env.TIDE_HARNESS;
  const found = ['build-test', 'build']
    .map((d) => join(ROOT, d, 'tide-harness'))
    .filter((p) => existsSync(p))
    .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs);
  return found[0] ?? null;
}

const env = () => ({ ...process.env, TZ });

function run(bin, args, input) {
  return execFileSync(bin, args, { input, env: env(), encoding: 'utf8', maxBuffer: 1 << 30 });
}

/** Runs a harness session on a seeded folder; returns the answers in order (replies and errors). */
export function session(bin, doc, steps) {
  const dir = mkdtempSync(join(tmpdir(), 'tide-diary-'));
  try {
    const file = join(dir, 'seed.json');
    writeFileSync(file, JSON.stringify(doc));
    run(bin, ['doc', 'save', dir, file]);
    const out = run(bin, ['run', dir], steps.map((s) => JSON.stringify(s)).join('\n') + '\n');
    return out
      .split('\n')
      .filter((l) => l.trim())
      .map((l) => JSON.parse(l));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export function defaultDoc(bin, time) {
  return JSON.parse(run(bin, ['doc', 'default', '--time', String(time)]));
}

const cmd = (name, args = {}) => ({ cmd: name, args });

/** Monday 14 December 2026, 15:00 in the test zone. */
export const NOW = local(2026, 12, 14, 15, 0);

function baseDoc(bin, over = {}) {
  const doc = defaultDoc(bin, NOW - 40 * 86_400_000);
  doc.onboardingDone = true;
  doc.settings.nickname = '小獭';
  Object.assign(doc.settings.work, over.work ?? {});
  return doc;
}

function lastReply(answers) {
  const a = answers.at(-1);
  if (!a || !('reply' in a)) throw new Error(`harness answered ${JSON.stringify(a)}`);
  return a.reply;
}

function failures(answers) {
  return answers.filter((a) => 'error' in a);
}

const backfill = (startTime, types, extra = {}) =>
  cmd('create_backfill', { types, startTime, endTime: startTime, amountMl: null, note: null, ...extra });

/** A day cut-off of 4, records on both sides of it, a note from yesterday and today's wish. */
export function diaryDay(bin) {
  const doc = baseDoc(bin, { work: { dayCutoffHour: 4, offworkHour: 18 } });
  doc.pet.wish = '傍晚一起看一会儿晚霞';
  doc.pet.wishDate = '2026-12-14';
  doc.pet.wishAnswered = null;
  const answers = session(bin, doc, [
    { now: NOW },
    backfill(local(2026, 12, 13, 23, 0), ['eyes']),
    backfill(local(2026, 12, 14, 2, 30), ['water'], { amountMl: 200 }),
    backfill(local(2026, 12, 14, 9, 5), ['water'], { amountMl: 330, note: '<b>会后</b>' }),
    backfill(local(2026, 12, 14, 10, 40), ['movement', 'eyes']),
    cmd('reflection_save', { date: '2026-12-13', text: '散步时看到一只猫', mood: 'good' }),
    cmd('get_snapshot'),
    // What a quick capture keeps of its proposal: today's note with its mood.
    cmd('reflection_save', { date: '2026-12-14', text: '下午喝了一杯水，肩膀松了', mood: 'ok' }),
  ]);
  if (failures(answers).length) throw new Error(JSON.stringify(failures(answers)));
  return { now: NOW, snapshot: answers.at(-2).reply, captured: lastReply(answers) };
}

/** Every source kind, a corrected record and one with a length. */
export function diaryRecords(bin) {
  const doc = baseDoc(bin);
  const ev = (id, startTime, types, source, confirmedByUser, confirmation, extra = {}) => ({
    id,
    types,
    source,
    confirmedByUser,
    confirmation,
    startTime,
    endTime: startTime,
    rewardGranted: false,
    createdAt: startTime,
    revisions: [],
    ...extra,
  });
  const day = (h, m = 0) => local(2026, 12, 14, h, m);
  doc.events = [
    ev('evt_import', day(8, 0), ['water'], 'import', true, 'manual', { amountMl: 300 }),
    ev('evt_inferred', day(8, 30), ['movement'], 'systemInferred', false, 'manual'),
    ev('evt_pending', day(9, 0), ['eyes'], 'user', false, 'manual'),
    ev('evt_inferred_away', day(9, 30), ['movement'], 'systemInferred', true, 'away'),
    ev('evt_inferred_ok', day(10, 0), ['eyes'], 'systemInferred', true, 'manual'),
    ev('evt_guide', day(10, 30), ['eyes'], 'user', true, 'guide'),
    ev('evt_away', day(11, 0), [], 'user', true, 'away'),
    ev('evt_manual', day(11, 30), ['water'], 'user', true, 'manual', { amountMl: 250, note: '温水' }),
  ];
  const answers = session(bin, doc, [
    { now: NOW },
    cmd('create_backfill', { types: ['movement'], startTime: day(12, 0), endTime: day(12, 10), amountMl: null, note: '拉伸' }),
    cmd('revise_event', { id: 'evt_manual', types: ['water', 'eyes'], startTime: day(11, 40), endTime: day(11, 40), amountMl: 330, note: '温水' }),
    cmd('get_snapshot'),
  ]);
  if (failures(answers).length) throw new Error(JSON.stringify(failures(answers)));
  return { now: NOW, snapshot: lastReply(answers) };
}

/** A week with records, goals and notes, the native weekly_review reply for it and the reply to a tick. */
export function diaryWeek(bin) {
  const doc = baseDoc(bin);
  // Written last week and due this week: it stays open in both.
  doc.goals = [
    { id: 'goal-last-week', text: '整理书桌', scope: 'week', createdAt: local(2026, 12, 9, 10, 0), updatedAt: local(2026, 12, 9, 10, 0), dueDate: '2026-12-15', doneAt: null, skippedAt: null, archivedAt: null },
  ];
  const steps = [{ now: NOW }];
  // Last week: water met on the odd days (7, 9, 11, 13); this Monday: 500 ml and a look outside.
  for (let d = 7; d <= 14; d++) {
    steps.push(backfill(local(2026, 12, d, 10, 0), ['water'], { amountMl: d % 2 ? 2000 : 500 }));
    steps.push(backfill(local(2026, 12, d, 11, 0), ['eyes']));
  }
  steps.push(
    cmd('goal_add', { id: 'goal-today', text: '早点躺下', scope: 'day' }),
    cmd('goal_add', { id: 'goal-done', text: '给家里打电话', scope: 'day' }),
    cmd('goal_done', { id: 'goal-done', done: true }),
    cmd('reflection_save', { date: '2026-12-14', text: '今天很顺', mood: 'great' }),
    cmd('reflection_save', { date: '2026-12-06', text: '不在这周', mood: null }),
    cmd('weekly_review', { weekStart: '2026-12-14' }),
    cmd('weekly_review', { weekStart: '2026-12-07' }),
    cmd('get_snapshot'),
    // The host's answer to ticking last week's goal (old enough to earn vitality).
    cmd('goal_done', { id: 'goal-last-week', done: true }),
  );
  const answers = session(bin, doc, steps);
  if (failures(answers).length) throw new Error(JSON.stringify(failures(answers)));
  const n = answers.length;
  return { now: NOW, snapshot: answers[n - 2].reply, review: answers[n - 4].reply, lastWeek: answers[n - 3].reply, ticked: answers[n - 1].reply };
}

/** A finished stage experience, one letter finished and one started. */
export function diaryGrowth(bin) {
  const doc = baseDoc(bin);
  // Enough energy for the third stage, so the first two letters unlock.
  doc.ledger = [
    { id: 'seed:energy', kind: 'energy', amount: 800, sourceEventId: 'seed', createdAt: NOW - 86_400_000 },
    { id: 'seed:xp', kind: 'xp', amount: 400, sourceEventId: 'seed', createdAt: NOW - 86_400_000 },
  ];
  const steps = [
    { now: NOW },
    backfill(local(2026, 12, 14, 9, 0), ['water'], { amountMl: 250 }),
    backfill(local(2026, 12, 14, 10, 0), ['eyes']),
    cmd('journey_start', { id: 'stage_0' }),
    cmd('journey_advance', { id: 'stage_0', choice: null }),
    cmd('journey_advance', { id: 'stage_0', choice: 0 }),
    cmd('journey_advance', { id: 'stage_0', choice: null }),
    cmd('journey_start', { id: 'trip_river' }),
    cmd('journey_advance', { id: 'trip_river', choice: null }),
    cmd('journey_advance', { id: 'trip_river', choice: 1 }),
    cmd('journey_advance', { id: 'trip_river', choice: 0 }),
    cmd('journey_advance', { id: 'trip_river', choice: null }),
    cmd('journey_start', { id: 'home_window' }),
    cmd('get_snapshot'),
  ];
  const answers = session(bin, doc, steps);
  return { now: NOW, snapshot: lastReply(answers), failures: failures(answers) };
}

/** Ten thousand records over a year and more, newest today. */
export function diaryLong(bin, count = 10_000) {
  const doc = baseDoc(bin);
  const kinds = [['water'], ['eyes'], ['movement'], ['water', 'eyes'], []];
  doc.events = Array.from({ length: count }, (_, i) => {
    const startTime = NOW - 60_000 - i * 57 * 60_000;
    const types = kinds[i % kinds.length];
    return {
      id: `evt_long_${i}`,
      types,
      source: 'user',
      confirmedByUser: true,
      confirmation: 'manual',
      startTime,
      endTime: startTime,
      amountMl: types.includes('water') ? 150 + (i % 8) * 50 : null,
      note: i % 9 === 0 ? `第 ${i} 条` : null,
      rewardGranted: false,
      createdAt: startTime,
      revisions: [],
    };
  });
  const answers = session(bin, doc, [{ now: NOW }, cmd('get_snapshot')]);
  return { now: NOW, snapshot: lastReply(answers) };
}
