// The page's part of a water tap with a long history, in headless Chromium on real harness
// output: a document of N care events over ten years (goals, notes, trips and receipts in
// proportion), its whole snapshot, then the patches that a run of water taps answers a page
// holding the snapshot before each. The page runs its own bridge over a stand-in for the
// shell's IPC; each patch is delivered as the shell delivers it and timed from its arrival
// (text, before it is read) to React's commit of the new snapshot: "apply" up to the
// bridge's hand-over, "render" from there to the commit (the page's "tide:snapshot"
// measure). Run with home alone and with each history surface open.
// node bench/tap.bench.mjs [--events 10000,100000] [--taps 50] [--surface NAME] [--fixtures DIR] [--dist DIR]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { TZ, startHarness } from '../tests/e2e/harness.mjs';
import { harnessPath } from '../tests/e2e/diary-fixtures.mjs';
import { historySession } from '../tests/e2e/history-fixture.mjs';

const arg = (name, dflt) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : dflt;
};
const COUNTS = String(arg('--events', '10000,100000')).split(',').map(Number);
const TAPS = Number(arg('--taps', 50));
const WARM = 5;
const NOW = Date.UTC(2026, 11, 14, 7, 0);

const ONLY = arg('--surface', null);
const SURFACES = [
  { name: 'home', param: null, ready: '.scene-root' },
  { name: 'diary day', param: 'book:home', ready: '.diary-spread' },
  { name: 'records sheet', param: 'book:records', ready: '.records-list' },
  { name: 'week', param: 'book:review', ready: '.diary-week-nav' },
  { name: 'keepsakes', param: 'book:growth', ready: '.diary-page.is-page-collection' },
  { name: 'ticket book', param: 'book:tickets', ready: '[role="dialog"][aria-label="旅行票册"]' },
];

const bin = harnessPath();
if (!bin) {
  console.error('[tide] tap bench needs a built tide-harness (scripts/build, or TIDE_HARNESS)');
  process.exit(1);
}
// --dist DIR: another build of the page (an earlier one, to compare); by default the test build.
const DIST = arg('--dist', null);
if (!DIST) execFileSync('node', ['scripts/ensure-build.mjs'], { stdio: 'inherit', cwd: new URL('..', import.meta.url).pathname });

/** The whole snapshot and the patch each tap answers, as the texts the shell would carry. */
async function tapFixture(events) {
  const steps = [{ cmd: 'get_snapshot', args: {} }];
  for (let i = 0; i < TAPS + WARM; i++) {
    steps.push({ advance: 60_000 });
    const args = { types: ['water'], amountMl: 250, operationId: `op_tap_${i}`, $snapshot: i };
    steps.push({ cmd: 'confirm_care', args, page: true });
  }
  // The first answer is the whole snapshot; of each tap's answer ({"reply": whole, "page": patch})
  // only the patch is read.
  const answers = await historySession(bin, { events, now: NOW }, steps, (line, i) =>
    i === 0 ? line.slice('{"reply":'.length, -1) : JSON.parse(line.slice(line.lastIndexOf(',"page":') + ',"page":'.length, -1)),
  );
  const [snapshot, ...taps] = answers;
  if (!snapshot.startsWith('{"version":0,')) throw new Error(`unexpected first answer ${snapshot.slice(0, 200)}`);
  const patches = taps.map((p, i) => {
    if (p?.base !== i) throw new Error(`tap ${i}: ${JSON.stringify(p).slice(0, 200)}`);
    return JSON.stringify(p);
  });
  return { snapshot, patches };
}

// --fixtures DIR keeps each fixture there and takes it from there next time (made again when
// the harness or the generator changes: delete the folder).
async function cachedFixture(events) {
  const dir = arg('--fixtures', null);
  if (!dir) return tapFixture(events);
  const file = join(dir, `tap-${events}-${TAPS + WARM}.json`);
  if (existsSync(file)) return JSON.parse(readFileSync(file, 'utf8'));
  const fx = await tapFixture(events);
  mkdirSync(dir, { recursive: true });
  writeFileSync(file, JSON.stringify(fx));
  return fx;
}

// The shell's IPC as the page sees it: the snapshot from the bench's route, null for the rest.
function fakeShell() {
  const listeners = new Map();
  window.__benchDeliver = (event, text) => {
    const payload = JSON.parse(text);
    for (const cb of listeners.get(event) ?? []) cb({ event, payload });
  };
  window.__TIDE_IPC__ = Object.freeze({
    invoke(command) {
      if (command === 'get_snapshot') return fetch('/__bench/snapshot.json').then((r) => r.json());
      return Promise.resolve(null);
    },
    listen(event, cb) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(cb);
      return Promise.resolve(() => listeners.get(event).delete(cb));
    },
  });
}

// TIDE_BENCH_PROFILE=1: the functions the taps spent their time in, by self time (best read on
// an unminified build: npx vite build --mode e2e --minify false).
const PROFILE = process.env.TIDE_BENCH_PROFILE === '1';

function printProfile(profile) {
  const dt = new Map();
  profile.samples.forEach((id, i) => dt.set(id, (dt.get(id) ?? 0) + (profile.timeDeltas[i] ?? 0)));
  const self = new Map();
  for (const n of profile.nodes) {
    const f = n.callFrame;
    const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (dt.get(n.id) ?? 0) / 1000);
  }
  const top = [...self].filter(([k]) => !k.startsWith('(idle)')).sort((a, b) => b[1] - a[1]).slice(0, 25);
  for (const [k, ms] of top) console.log(`      ${ms.toFixed(1).padStart(8)} ms  ${k}`);
}

const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];

async function runSurface(h, fx, surface) {
  const context = await h.browser.newContext({ timezoneId: TZ, viewport: { width: 1200, height: 800 }, locale: 'zh-CN' });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  const patches = JSON.stringify(fx.patches);
  await page.route('**/__bench/**', (route) => {
    const body = route.request().url().endsWith('snapshot.json') ? fx.snapshot : patches;
    return route.fulfill({ status: 200, contentType: 'application/json', body });
  });
  await page.addInitScript(fakeShell);
  await page.goto(`${h.server.url}/index.html#main`);
  await page.locator('.scene-root').waitFor({ timeout: 120_000 });
  if (surface.param)
    await page.evaluate((p) => window.__benchDeliver('tide://navigate', JSON.stringify({ page: 'life', param: p })), surface.param);
  await page.locator(surface.ready).first().waitFor({ timeout: 60_000 });
  await page.waitForTimeout(300);
  const cdp = PROFILE ? await context.newCDPSession(page) : null;
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    await cdp.send('Profiler.start');
  }
  const times = await page.evaluate(async () => {
    const patches = await fetch('/__bench/patches.json').then((r) => r.json());
    const out = [];
    for (const text of patches) {
      const done = new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('no commit')), 10_000);
        const obs = new PerformanceObserver((list) => {
          const e = list.getEntries().find((x) => x.name === 'tide:snapshot');
          if (!e) return;
          clearTimeout(timer);
          obs.disconnect();
          resolve(e);
        });
        obs.observe({ entryTypes: ['measure'] });
      });
      const t0 = performance.now();
      window.__benchDeliver('tide://snapshot-patch', text);
      const e = await done;
      out.push({ apply: e.startTime - t0, render: e.duration, total: e.startTime + e.duration - t0 });
      await new Promise((r) => setTimeout(r, 20));
    }
    return out;
  });
  if (cdp) printProfile((await cdp.send('Profiler.stop')).profile);
  await context.close();
  if (errors.length) throw errors[0];
  return times.slice(WARM);
}

const h = await startHarness(DIST ?? undefined);
try {
  for (const events of COUNTS) {
    const t = Date.now();
    const fx = await cachedFixture(events);
    console.log(`${events} events: snapshot ${(fx.snapshot.length / 1e6).toFixed(1)} MB, patch ~${(fx.patches[WARM].length / 1e3).toFixed(1)} kB (fixture ${((Date.now() - t) / 1000).toFixed(0)} s)`);
    for (const surface of SURFACES.filter((x) => !ONLY || x.name === ONLY)) {
      const times = await runSurface(h, fx, surface);
      const f = (k) => `p50 ${pct(times.map((x) => x[k]), 50).toFixed(2)} p95 ${pct(times.map((x) => x[k]), 95).toFixed(2)}`;
      console.log(`  ${surface.name.padEnd(14)} tap to commit ms: ${f('total')} | apply ${f('apply')} | render ${f('render')} (${times.length} taps)`);
    }
  }
} finally {
  await h.close();
}
