// Benchmark: the open home scene fed one snapshot per step, a year's worth of records in
// each (about 4,000 care events, 365 receipts, 200 goals). Reports the main-thread time
// of applying one snapshot (Chromium's task time during the step) and checks that no
// command is sent.   node scripts/bench-home.mjs [steps] [--fresh]  (default 200)
// --fresh: the fresh document as it is (no records added). Also reports how often a
// snapshot made the page recompute styles or lay out (nothing shown changes between steps).
import { execFileSync } from 'node:child_process';
import { local, openPage, snapshot, startHarness } from '../tests/e2e/harness.mjs';
import { harnessFixtures } from './harness-fixtures.mjs';

const fresh = process.argv.includes('--fresh');
const steps = Number(process.argv.slice(2).find((a) => !a.startsWith('--')) ?? 200);
execFileSync('node', ['scripts/ensure-build.mjs'], { stdio: 'inherit' });

const NOON = local(2026, 12, 14, 12, 0);
let base;
try {
  base = (await harnessFixtures(NOON)).homeNoon;
  base.journeyIdentityResolved = true;
} catch (err) {
  console.error(`[bench] no harness snapshot (${err.message}); using the test snapshot`);
  base = snapshot(NOON);
}

const DAY = 86_400_000;
const types = [['water'], ['eyes'], ['movement'], ['water', 'movement']];
if (!fresh) addYear();
function addYear() {
base.events = Array.from({ length: 4000 }, (_, i) => {
  const t = NOON - Math.floor((i / 4000) * 365 * DAY);
  return { id: `evt_${i}`, types: types[i % 4], startTime: t, endTime: t, amountMl: i % 4 === 0 ? 250 : null, source: 'manual', confirmedByUser: true };
});
base.travel = {
  ...base.travel,
  receipts: Array.from({ length: 365 }, (_, i) => ({
    no: i + 1, tripId: `trip_${i}`, place: { id: `p${i}`, name: `地点${i}` }, distanceM: 1000 + i, endsAt: NOON - i * DAY, lines: ['一路顺风'],
  })),
};
base.goals = Array.from({ length: 200 }, (_, i) => ({ id: `goal_${i}`, text: `小事 ${i}`, scope: 'day', createdAt: NOON - i * DAY, dueDate: null }));
}

const h = await startHarness();
try {
  const { page, context, calls } = await openPage(h, { fixture: { snapshot: base }, storage: { 'tide:firstSceneHint': 'dismissed' } });
  await page.locator('.scene-otter').waitFor();
  await page.waitForTimeout(1500);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  // TaskDuration is the wall time of the main thread's tasks (it grows when a busy machine
  // deschedules the page); ThreadTime is the main thread's CPU time over the same steps.
  const metrics = async () => {
    const m = (await cdp.send('Performance.getMetrics')).metrics;
    const get = (name) => m.find((x) => x.name === name)?.value ?? NaN;
    return { task: get('TaskDuration'), cpu: get('ThreadTime'), layouts: get('LayoutCount'), styles: get('RecalcStyleCount') };
  };
  const before = (await calls()).length;
  // The snapshot is handed over once; each step sends a copy with the clock moved on, as
  // the native side's event would (the payload arrives as a fresh object).
  await page.evaluate((s) => {
    window.__benchBase = s;
  }, base);
  const costs = [];
  const cpuCosts = [];
  const clones = [];
  let layouts = 0;
  let styles = 0;
  for (let i = 1; i <= steps; i++) {
    // The payload is prepared outside the measured step; the development double copies it
    // once more on delivery (as a JSON parse would), and that copy's time is taken off.
    clones.push(
      await page.evaluate((now) => {
        const s = structuredClone(window.__benchBase);
        s.now = now;
        window.__benchNext = s;
        const t = performance.now();
        structuredClone(s);
        return performance.now() - t;
      }, NOON + i * 1000),
    );
    const t0 = await metrics();
    await page.evaluate(
      () =>
        new Promise((ok) => {
          window.__tideMock.emit('tide://snapshot', window.__benchNext);
          requestAnimationFrame(() => setTimeout(ok, 0));
        }),
    );
    const t1 = await metrics();
    costs.push(t1.task - t0.task - clones[clones.length - 1] / 1000);
    cpuCosts.push(t1.cpu - t0.cpu - clones[clones.length - 1] / 1000);
    if (t1.layouts > t0.layouts) layouts += 1;
    if (t1.styles > t0.styles) styles += 1;
  }
  // An idle step with no snapshot, for the page's own background cost.
  const idle = [];
  const idleCpu = [];
  for (let i = 0; i < 20; i++) {
    const t0 = await metrics();
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0))));
    const t1 = await metrics();
    idle.push(t1.task - t0.task);
    idleCpu.push(t1.cpu - t0.cpu);
  }
  const sent = (await calls()).slice(before).map((c) => c.cmd);
  const q = (arr, p) => [...arr].sort((a, b) => a - b)[Math.min(arr.length - 1, Math.floor(p * arr.length))] * 1000;
  console.log(`snapshots applied: ${steps}; events ${base.events?.length ?? 0}, receipts ${base.travel?.receipts?.length ?? 0}, goals ${base.goals?.length ?? 0}`);
  console.log(`snapshots that recomputed styles: ${styles}; that laid out: ${layouts}`);
  console.log(`main-thread CPU time per snapshot (one frame included): p50 ${q(cpuCosts, 0.5).toFixed(2)} ms, p95 ${q(cpuCosts, 0.95).toFixed(2)} ms, max ${q(cpuCosts, 1).toFixed(2)} ms`);
  console.log(`main-thread task (wall) time per snapshot: p50 ${q(costs, 0.5).toFixed(2)} ms, p95 ${q(costs, 0.95).toFixed(2)} ms, max ${q(costs, 1).toFixed(2)} ms`);
  console.log(`delivery copy taken off: p50 ${(q(clones, 0.5) / 1000).toFixed(2)} ms`);
  console.log(`idle step for comparison: CPU p50 ${q(idleCpu, 0.5).toFixed(2)} ms, p95 ${q(idleCpu, 0.95).toFixed(2)} ms; task p50 ${q(idle, 0.5).toFixed(2)} ms, p95 ${q(idle, 0.95).toFixed(2)} ms`);
  console.log(`commands sent while applying: ${sent.length}${sent.length ? ` (${sent.join(', ')})` : ''}`);
  await context.close();
  if (sent.length) process.exitCode = 1;
} finally {
  await h.close();
}
