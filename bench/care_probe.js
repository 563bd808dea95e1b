// Confirmations of each care kind and rests in the rest room, made through the main window's
// own buttons, for the memory figures of bench/desktop_figures.py (--care-memory). The script
// loads it into the real program (TIDE_WELL_DEVTOOLS with TIDE_WELL_PAGE_SCRIPT naming a copy
// that begins with window.__TIDE_CARE_PLAN__ = {perKind, rests, early, gapMs, restMs,
// pauseMs, startAfterMs}) and reads its console lines:
//   tide-care pause <label>   the page holds still for pauseMs: the script measures now
//   tide-care done | tide-care failed <why>
// Labels: "start"; "<kind> <n>" after the early-th and the last confirmation of each kind
// (water, eyes, movement); "rest <n>" after the early-th and the last rest.
(function () {
  'use strict';
  const plan = window.__TIDE_CARE_PLAN__;
  if (!plan || window.top !== window || location.hash !== '#main') return;

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const named = (name) =>
    Array.from(document.querySelectorAll('button')).find(
      (b) => !b.disabled && (b.textContent.trim() === name || (b.getAttribute('aria-label') || '').startsWith(name)),
    );
  async function waitFor(find, ms, what) {
    const until = performance.now() + ms;
    while (performance.now() < until) {
      const found = find();
      if (found) return found;
      await sleep(20);
    }
    throw new Error('no ' + what);
  }
  const click = async (name, ms = 60000) => (await waitFor(() => named(name), ms, name)).click();
  async function pause(label) {
    console.log('tide-care pause ' + label);
    await sleep(plan.pauseMs);
  }
  const marks = (n, last) => n === plan.early || n === last;

  const KINDS = [
    ['water', '喝杯水', '咕咚，我喝了'],
    ['eyes', '看向远处', '刚望过'],
    ['movement', '活动一下', '刚动完'],
  ];

  async function confirm(open, done) {
    await click(open);
    await click(done);
    // The confirmation's banner with its sticker, seen for a moment as a user sees it.
    await waitFor(() => document.querySelector('.bb-banner .bb-sticker'), 30000, 'benefit sticker');
    await sleep(plan.gapMs);
  }

  async function rest() {
    await click('休息一会');
    await click('闭上眼，养会儿神');
    await sleep(plan.restMs);
    await click('结束休息');
    await click('回到小家');
    await waitFor(() => named('喝杯水'), 60000, 'home');
    await sleep(plan.gapMs);
  }

  async function run() {
    await sleep(Math.max(0, plan.startAfterMs - performance.now()));
    await waitFor(() => named('喝杯水'), 180000, 'water button');
    await pause('start');
    for (const [kind, open, done] of KINDS) {
      for (let n = 1; n <= plan.perKind; n++) {
        await confirm(open, done);
        if (marks(n, plan.perKind)) await pause(kind + ' ' + n);
      }
    }
    for (let n = 1; n <= plan.rests; n++) {
      await rest();
      if (marks(n, plan.rests)) await pause('rest ' + n);
    }
    console.log('tide-care done');
  }
  run().catch((e) => console.log('tide-care failed ' + String(e && e.message ? e.message : e)));
})();
