// Real snapshots for the page tests, taken from the development harness at test time:
// a fresh data folder, the host driven by JSON lines on the harness's standard input.
//   node scripts/harness-fixtures.mjs   prints them as one JSON object
// The harness is $TIDE_HARNESS, else ../build/tide-harness, else ../build-test/tide-harness.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const root = resolve(new URL('..', import.meta.url).pathname, '..');

export function harnessPath() {
  const found = [process.env.TIDE_HARNESS, join(root, 'build/tide-harness'), join(root, 'build-test/tide-harness')].find((p) => p && existsSync(p));
  if (!found) throw new Error('tide-harness not found: build it first (scripts/build) or set TIDE_HARNESS');
  return found;
}

/**
 * Runs one harness session; resolves with the answers of the command lines, in order
 * (with `flags: ['--shell']`, the host's calls on the desktop shell among them).
 */
export function runSession(lines, { tz = 'Asia/Shanghai', flags = [] } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'tide-fixture-'));
  return new Promise((ok, fail) => {
    const child = spawn(harnessPath(), ['run', dir, ...flags], { env: { ...process.env, TZ: tz }, stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    child.on('error', fail);
    child.on('close', (code) => {
      rmSync(dir, { recursive: true, force: true });
      if (code !== 0) return fail(new Error(`tide-harness exited ${code}: ${err.slice(-400)}`));
      ok(out.split('\n').filter(Boolean).map((l) => JSON.parse(l)));
    });
    child.stdin.end(lines.map((l) => JSON.stringify(l)).join('\n') + '\n');
  });
}

function reply(answer, name) {
  if (!answer || !('reply' in answer)) throw new Error(`${name}: ${JSON.stringify(answer)}`);
  return answer.reply;
}

/**
 * home-noon: the default document with onboarding done after two ticks at `noon`;
 * after-water: the reply of a water record; guide-running, quiet-meeting: snapshots
 * with a running eyes guide and a meeting; away-pending: a finished manual away.
 */
export async function harnessFixtures(noon) {
  const cmd = (name, args = {}) => ({ cmd: name, args });
  const answers = await runSession([
    { now: noon - 2000 },
    cmd('complete_onboarding'),
    { tick: 2 },
    cmd('get_snapshot'),
    cmd('confirm_care', { types: ['water'], amountMl: 250, operationId: 'scene-fixture-water', note: null }),
    cmd('start_guide', { careType: 'eyes', suggestion: null }),
    cmd('get_snapshot'),
    cmd('cancel_guide'),
    cmd('set_meeting', { meeting: true, minutes: 60 }),
    cmd('clear_quiet_modes'),
    cmd('start_away', {}),
    { advance: 30 * 60_000 },
    cmd('finish_away'),
    cmd('get_snapshot'),
  ]);
  const names = ['complete_onboarding', 'home-noon', 'after-water', 'start_guide', 'guide-running', 'cancel_guide', 'quiet-meeting', 'clear', 'start_away', 'finish_away', 'away-pending'];
  if (answers.length !== names.length) throw new Error(`harness answered ${answers.length} lines: ${JSON.stringify(answers).slice(0, 400)}`);
  const got = Object.fromEntries(names.map((n, i) => [n, answers[i]]));
  for (const n of ['complete_onboarding', 'start_guide', 'cancel_guide', 'clear', 'start_away', 'finish_away']) reply(got[n], n);
  return {
    homeNoon: reply(got['home-noon'], 'home-noon'),
    afterWater: reply(got['after-water'], 'after-water'),
    guideRunning: reply(got['guide-running'], 'guide-running'),
    quietMeeting: reply(got['quiet-meeting'], 'quiet-meeting'),
    awayPending: reply(got['away-pending'], 'away-pending'),
  };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const noon = Date.UTC(2026, 11, 14, 4, 0, 0);
  console.log(JSON.stringify(await harnessFixtures(noon), null, 2));
}
