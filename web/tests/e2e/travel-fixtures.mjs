// Snapshots for the travel page tests, as the real host answers them: `tide-harness run`
// sessions on one data folder whose saved document the steps between sessions give a
// home, kept places and a trip under way; the host's own tick settles the trip, so the
// receipts and souvenirs are the host's.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { harnessPath } from '../../scripts/harness-fixtures.mjs';
import { local } from './harness.mjs';

export const T0 = local(2026, 12, 14, 15, 0);
const MIN = 60_000;

function session(dir, lines) {
  return new Promise((ok, fail) => {
    const child = spawn(harnessPath(), ['run', dir], { env: { ...process.env, TZ: 'Asia/Shanghai' }, stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    child.on('error', fail);
    child.on('close', (code) => {
      if (code !== 0) return fail(new Error(`tide-harness exited ${code}: ${err.slice(-400)}`));
      ok(out.split('\n').filter(Boolean).map((l) => JSON.parse(l)));
    });
    child.stdin.end(lines.map((l) => JSON.stringify(l)).join('\n') + '\n');
  });
}

const cmd = (name, args = {}) => ({ cmd: name, args });
function reply(answer, what) {
  if (!answer || !('reply' in answer)) throw new Error(`${what}: ${JSON.stringify(answer)}`);
  return answer.reply;
}

/** Runs the lines and returns the reply of each get_snapshot, in order. */
async function snapshots(dir, lines) {
  const answers = await session(dir, lines);
  const commands = lines.filter((l) => 'cmd' in l);
  if (answers.length !== commands.length) throw new Error(`harness answered ${answers.length} of ${commands.length}: ${JSON.stringify(answers).slice(0, 400)}`);
  return commands.map((c, i) => reply(answers[i], c.cmd)).filter((_, i) => commands[i].cmd === 'get_snapshot');
}

function editDocument(dir, change) {
  const file = join(dir, 'tide-well.json');
  const doc = JSON.parse(readFileSync(file, 'utf8'));
  change(doc);
  writeFileSync(file, JSON.stringify(doc));
}

export const HOME = { label: '家', city: '杭州', region: null, country: null, lat: 30.27, lon: 120.15, source: 'manual', updatedAt: T0 };
const LAKE = { provider: 'overture', providerId: 'overture/17', name: '西湖断桥', category: 'water', lat: 30.2587, lon: 120.1512, admin: null, country: null };
const GARDEN = { provider: 'overture', providerId: 'overture/42', name: '杭州植物园', category: 'green', lat: 30.2565, lon: 120.1223, admin: null, country: null };

/** A trip to the place as the start would save it: band 1 (1.5 km, 25 minutes), cost 4. */
function tripTo(place, id, startedAt) {
  return {
    id, place, origin: HOME, distanceM: 1300, bearingDeg: 175, band: 1, startedAt, endsAt: startedAt + 25 * MIN, cost: 4,
    status: 'away', visitNo: 1,
  };
}

/**
 * noHome: a settled first start (no home, introduction not seen); home0: a home at stage 0
 * with no vitality; ready0: the same after two care records; away, returning, arrived: a
 * first trip at 10 %, 80 % and past its end; settled: the host's tick has settled it (the
 * desktop receipt window shows it); second: a second trip settled with the desktop receipt
 * off, at stage 4 with two receipts and two souvenirs.
 */
export async function travelFixtures() {
  const dir = mkdtempSync(join(tmpdir(), 'tide-travel-fixture-'));
  try {
    const [noHome] = await snapshots(dir, [{ now: T0 }, cmd('complete_onboarding'), { tick: 2 }, cmd('get_snapshot')]);

    editDocument(dir, (d) => {
      d.travel.home = HOME;
      d.travel.candidates = [LAKE, GARDEN];
      d.travel.settings.introSeen = true;
    });
    const [home0, ready0] = await snapshots(dir, [
      { now: T0 + MIN },
      cmd('get_snapshot'),
      cmd('confirm_care', { types: ['water'], amountMl: 250, operationId: 'travel-fixture-1', note: null }),
      cmd('confirm_care', { types: ['eyes'], operationId: 'travel-fixture-2', note: null }),
      cmd('get_snapshot'),
    ]);

    const start1 = T0 + 2 * MIN;
    editDocument(dir, (d) => {
      d.travel.active = tripTo(LAKE, `trip_${start1}_1`, start1);
      d.travel.spends.push({ id: `spend_trip_${start1}_1`, tripId: `trip_${start1}_1`, amount: 4, at: start1, refundedAt: null });
    });
    const [away, returning, arrived, settled] = await snapshots(dir, [
      { now: start1 + 150_000 },
      cmd('get_snapshot'),
      { now: start1 + 20 * MIN },
      cmd('get_snapshot'),
      { now: start1 + 25 * MIN + 5000 },
      cmd('get_snapshot'),
      { tick: 1 },
      cmd('get_snapshot'),
    ]);

    const start2 = start1 + 60 * MIN;
    editDocument(dir, (d) => {
      d.travel.maxStage = 4;
      d.travel.settings.desktopReceipt = false;
      d.travel.active = { ...tripTo(GARDEN, `trip_${start2}_3`, start2), distanceM: 3200, band: 2, endsAt: start2 + 35 * MIN, cost: 16 };
      d.travel.spends.push({ id: `spend_trip_${start2}_3`, tripId: `trip_${start2}_3`, amount: 16, at: start2, refundedAt: null });
    });
    const [second] = await snapshots(dir, [{ now: start2 + 35 * MIN + 1000 }, { tick: 1 }, cmd('get_snapshot')]);
    return { noHome, home0, ready0, away, returning, arrived, settled, second };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  console.log(JSON.stringify(await travelFixtures(), null, 2));
}
