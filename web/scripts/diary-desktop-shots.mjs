// The diary in the real program under Xvfb: a data folder prepared through the harness
// (three weeks of records up to now, a back-filled and a corrected record, a note with a
// mood, goals, a finished stage experience), then scripts/screenshot opens the book from
// the scene and saves a day spread, the keepsake page, the records sheet and today's note
// with unsaved words typed after it (the day's
// automatic receipts marked as seen, so no receipt panel lies over the window).
//   node scripts/diary-desktop-shots.mjs [out-dir]   (default ../docs)
// Needs build/tide-well and build/tide-harness (scripts/build).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const ROOT = resolve(new URL('../..', import.meta.url).pathname);
const out = resolve(process.argv[2] ?? join(ROOT, 'docs'));
const harness = process.env.TIDE_HARNESS ?? join(ROOT, 'build/tide-harness');

// A fixed-offset zone in which it is about three in the afternoon now (POSIX names
// invert the sign: Etc/GMT-8 is eight hours east).
const offset = ((15 - new Date().getUTCHours() + 12 + 24) % 24) - 12;
const tz = offset === 0 ? 'Etc/UTC' : `Etc/GMT${offset > 0 ? '-' : '+'}${Math.abs(offset)}`;
const env = { ...process.env, TZ: tz };
const run = (args, input) => execFileSync(harness, args, { input, env, encoding: 'utf8', maxBuffer: 1 << 28 });

const now = Date.now();
const DAY = 86_400_000;
// Local midnight of the day `back` days ago, in the chosen zone.
const localMidnight = (back) => {
  const shifted = new Date(now + offset * 3_600_000);
  return Date.UTC(shifted.getUTCFullYear(), shifted.getUTCMonth(), shifted.getUTCDate()) - offset * 3_600_000 - back * DAY;
};
const at = (back, h, m = 0) => localMidnight(back) + (h * 60 + m) * 60_000;
const dayKey = (back) => new Date(localMidnight(back) + offset * 3_600_000).toISOString().slice(0, 10);

const dir = mkdtempSync(join(tmpdir(), 'tide-diary-desk-'));
try {
  const doc = JSON.parse(run(['doc', 'default', '--time', String(now - 22 * DAY)]));
  doc.onboardingDone = true;
  doc.settings.nickname = '小獭';
  // Enough energy for the third stage, so the stage experience and letters are open.
  doc.ledger = [
    { id: 'seed:energy', kind: 'energy', amount: 800, sourceEventId: 'seed', createdAt: now - 21 * DAY },
    { id: 'seed:xp', kind: 'xp', amount: 400, sourceEventId: 'seed', createdAt: now - 21 * DAY },
  ];
  const seed = join(dir, 'seed.json');
  writeFileSync(seed, JSON.stringify(doc));
  run(['doc', 'save', dir, seed]);
  rmSync(seed);

  const cmd = (name, args = {}) => ({ cmd: name, args });
  const confirm = (time, types, amountMl = null) => [
    { now: time },
    cmd('confirm_care', { types, amountMl, operationId: `shot-${time}-${types.join('-')}`, note: null }),
  ];
  const steps = [];
  for (let back = 20; back >= 0; back--) {
    const last = back === 0 ? 13 : 18;
    for (let h = 9; h <= last; h += 3) steps.push(...confirm(at(back, h, (back * 7) % 50), ['water'], 250));
    steps.push(...confirm(at(back, 11, 20), ['eyes']));
    if (back % 2 === 0) steps.push(...confirm(at(back, 15, 40), ['movement']));
  }
  steps.push(
    { now },
    cmd('create_backfill', { types: ['water'], startTime: at(0, 8, 10), endTime: at(0, 8, 10), amountMl: 330, note: '出门前补一杯' }),
    cmd('create_backfill', { types: ['movement'], startTime: at(1, 19, 0), endTime: at(1, 19, 30), amountMl: null, note: '散步' }),
    cmd('reflection_save', { date: dayKey(0), text: '午后的阳光很好，记得起来伸了伸腰。', mood: 'good' }),
    cmd('goal_add', { id: 'goal-shot-1', text: '下班前整理桌面', scope: 'day' }),
    cmd('goal_add', { id: 'goal-shot-2', text: '给家里打个电话', scope: 'day' }),
    cmd('goal_done', { id: 'goal-shot-2', done: true }),
    cmd('goal_add', { id: 'goal-shot-3', text: '这周早睡三次', scope: 'week' }),
    cmd('journey_start', { id: 'stage_0' }),
    cmd('journey_advance', { id: 'stage_0', choice: null }),
    cmd('journey_advance', { id: 'stage_0', choice: 0 }),
    cmd('journey_advance', { id: 'stage_0', choice: null }),
    cmd('get_snapshot'),
  );
  const answers = run(['run', dir], steps.map((s) => JSON.stringify(s)).join('\n') + '\n')
    .split('\n')
    .filter(Boolean)
    .map((l) => JSON.parse(l));
  const failed = answers.filter((a) => 'error' in a);
  if (failed.length) throw new Error(`harness refused: ${JSON.stringify(failed).slice(0, 600)}`);
  // Correct this morning's 11:20 look outside: a water record of 200 ml at 11:25.
  const events = answers.at(-1).reply.events;
  const target = events.find((e) => e.startTime === at(0, 11, 20));
  const fix = run(['run', dir], [
    JSON.stringify({ now }),
    JSON.stringify(cmd('revise_event', { id: target.id, types: ['eyes', 'water'], startTime: at(0, 11, 25), endTime: at(0, 11, 25), amountMl: 200, note: '顺手喝了几口' })),
  ].join('\n') + '\n');
  if (fix.includes('"error"')) throw new Error(`revise_event: ${fix}`);

  if (process.env.TIDE_DATA_ONLY) {
    console.log(dir);
    process.exit(0);
  }
  const shot = (name, ...steps) => {
    execFileSync(join(ROOT, 'scripts/screenshot'), ['--data', dir, '--tz', tz, '--receipts-seen', '--click', '关闭开始提示', ...steps, join(out, name)], { stdio: 'inherit' });
  };
  shot('diary-day.png', '--click', '翻翻小册', '--expect', '共用小册', '--wait', '1200');
  shot('diary-keepsakes.png', '--click', '翻翻小册', '--click', '纪念夹页', '--wait', '1500');
  shot('diary-records.png', '--click', '翻翻小册', '--click', '完整记录、补记与导出', '--wait', '1500');
  // Today's note written: words typed on go after it, and stay when the book is closed unsaved.
  shot('diary-today-note.png', '--click', '翻翻小册', '--expect', '共用小册', '--wait', '600', '--type', '傍晚再出去走走。',
    '--click', '合上小册', '--click', '翻翻小册', '--expect', '共用小册', '--wait', '1200');
} finally {
  if (process.env.TIDE_KEEP_DATA) console.log(`data folder kept: ${dir}`);
  else rmSync(dir, { recursive: true, force: true });
}
