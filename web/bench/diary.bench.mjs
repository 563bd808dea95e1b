// Diary benchmark in headless Chromium on a real 10,000-record snapshot from the harness:
//   1. opening the records sheet (and the day page) by route until its first page is painted;
//   2. the page script a new snapshot with unchanged records costs with the book open on
//      each page, over the same with the book closed: the page's "tide:snapshot" measure,
//      from the decoded snapshot's arrival to the committed page (median of the rounds).
// node bench/diary.bench.mjs [--records N] [--rounds N]
import { execFileSync } from 'node:child_process';
import { openPage, startHarness } from '../tests/e2e/harness.mjs';
import { diaryLong, harnessPath } from '../tests/e2e/diary-fixtures.mjs';

const arg = (name, dflt) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : dflt;
};
const RECORDS = arg('--records', 10_000);
const ROUNDS = arg('--rounds', 40);

const bin = harnessPath();
if (!bin) {
  console.error('[tide] diary bench needs a built tide-harness (scripts/build)');
  process.exit(1);
}
execFileSync('node', ['scripts/ensure-build.mjs'], { stdio: 'inherit', cwd: new URL('..', import.meta.url).pathname });
const fx = diaryLong(bin, RECORDS);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const h = await startHarness();
try {
  // 1. Route to first paint.
  for (const [param, selector] of [
    ['book:records', '.records-strip'],
    ['book:home', '.diary-log-line'],
  ]) {
    const times = [];
    for (let i = 0; i < 7; i++) {
      const { page, context } = await openPage(h, { fixture: { snapshot: fx.snapshot } });
      await page.getByRole('navigation', { name: '主导航' }).waitFor();
      const ms = await page.evaluate(
        ([p, sel]) =>
          new Promise((resolve) => {
            const t0 = performance.now();
            const done = () => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
            const obs = new MutationObserver(() => {
              if (document.querySelector(sel)) {
                obs.disconnect();
                done();
              }
            });
            obs.observe(document.body, { childList: true, subtree: true });
            window.__tideMock.emit('tide://navigate', { page: 'life', param: p });
          }),
        [param, selector],
      );
      times.push(ms);
      await context.close();
    }
    console.log(`diary open ${param} to first paint: median ${median(times).toFixed(1)} ms (runs ${times.map((t) => t.toFixed(0)).join(', ')}; ${RECORDS} records)`);
  }

  // 2. Script time per unchanged snapshot, book open minus book closed.
  const { page, context } = await openPage(h, { fixture: { snapshot: fx.snapshot } });
  await page.getByRole('navigation', { name: '主导航' }).waitFor();
  await page.evaluate(() => {
    window.__snapMs = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (e.name === 'tide:snapshot') window.__snapMs.push(e.duration);
    }).observe({ entryTypes: ['measure'] });
  });
  await page.evaluate((base) => {
    window.__base = base;
  }, fx.snapshot);
  const perSnapshot = async () => {
    const got = await page.evaluate(async (rounds) => {
      window.__snapMs = [];
      for (let i = 1; i <= rounds; i++) {
        window.__tideMock.emit('tide://snapshot', { ...window.__base, now: window.__base.now + i * 1000 });
        await new Promise((r) => setTimeout(r, 30));
      }
      await new Promise((r) => setTimeout(r, 100));
      return window.__snapMs;
    }, ROUNDS);
    return median(got);
  };
  const closed = await perSnapshot();
  console.log(`diary snapshot with the book closed: ${closed.toFixed(2)} ms of page script (median of ${ROUNDS})`);
  for (const param of ['book:home', 'book:review', 'book:growth', 'book:records']) {
    await page.evaluate((p) => window.__tideMock.emit('tide://navigate', { page: 'life', param: p }), param);
    await page.getByRole('dialog', { name: '共用小册' }).waitFor();
    await page.waitForTimeout(300);
    const open = await perSnapshot();
    console.log(`diary snapshot with ${param} open: ${open.toFixed(2)} ms, ${(open - closed).toFixed(2)} ms more than closed`);
  }
  await context.close();
} finally {
  await h.close();
}
