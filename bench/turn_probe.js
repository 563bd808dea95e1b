// Page turns of the diary and the ticket book as the real program draws them.
// bench/desktop_figures.py --page-turns loads it into the program (TIDE_WELL_DEVTOOLS with
// TIDE_WELL_PAGE_SCRIPT naming a copy that begins with window.__TIDE_TURN_PLAN__ =
// {turns, gapMs, startAfterMs}); it opens each book through the home's own buttons, turns
// back `turns` times and forward as many with its buttons, and prints one console line
// per turn:
//   tide-turn {"book", "dir", "poses", "spanMs", "perSecond", "startMs", "maxGapMs", "gapsOver50"}
// poses: the leaf's poses drawn, its first at rest and each animation frame in which its
// transform differed from the frame before; spanMs: from the last frame that drew it at
// rest to its last frame; startMs: from the click to that frame at rest (the page's work
// before the leaf moves); maxGapMs and gapsOver50: the longest wait between two animation
// frames while the leaf moved, and the waits over 50 ms (the page's thread busy, a pose or
// more dropped); longWaits: those waits, each [its start after the leaf began to move, ms].
// Then "tide-turn done", or "tide-turn failed <why>".
(function () {
  'use strict';
  const plan = window.__TIDE_TURN_PLAN__;
  if (!plan || window.top !== window || location.hash !== '#main') return;

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const button = (text) =>
    Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === text && !b.disabled);
  async function waitFor(find, ms) {
    const until = performance.now() + ms;
    while (performance.now() < until) {
      const found = find();
      if (found) return found;
      await sleep(20);
    }
    return null;
  }
  // The book's own buttons: the diary's arrow keys stay in its note while that has the focus.
  const TURNS = {
    diary: { prev: (b) => b.textContent.startsWith('翻到前一天'), next: (b) => b.textContent.startsWith('翻到后一天') },
    tickets: {
      prev: (b) => b.getAttribute('aria-label') === '翻到上一页票册',
      next: (b) => b.getAttribute('aria-label') === '翻到下一页票册',
    },
  };

  // Follows one turn frame by frame, from the click until the leaf has gone.
  async function turn(book, dir, leafSel) {
    const go = Array.from(document.querySelectorAll('button')).find(TURNS[book][dir]);
    if (!go) return false;
    const click = performance.now();
    go.click();
    let last = null;
    let lastT = null;
    let moved = null; // the last frame that drew the leaf still at rest
    let end = null;
    let poses = 0;
    let maxGap = 0;
    const over = [];
    const until = performance.now() + 5000;
    let seen = false;
    while (performance.now() < until) {
      const t = await frame();
      const leaf = document.querySelector(leafSel);
      if (!leaf) {
        if (seen) break;
        continue;
      }
      seen = true;
      const pose = getComputedStyle(leaf).transform;
      if (pose !== last) {
        poses++;
        if (last !== null && moved === null) moved = lastT;
      }
      if (moved !== null && t !== moved) {
        const gap = t - lastT;
        maxGap = Math.max(maxGap, gap);
        if (gap > 50) over.push([Math.round(lastT - moved), Math.round(gap)]);
      }
      last = pose;
      lastT = t;
      end = t;
    }
    if (!seen) throw new Error(`${book} ${dir}: no leaf`);
    const spanMs = end - (moved ?? end);
    const out = {
      book,
      dir,
      poses,
      spanMs: Math.round(spanMs),
      perSecond: Math.round((poses / Math.max(spanMs, 1)) * 10000) / 10,
      startMs: Math.round((moved ?? end) - click),
      maxGapMs: Math.round(maxGap),
      gapsOver50: over.length,
      longWaits: over,
    };
    console.log('tide-turn ' + JSON.stringify(out));
    return true;
  }

  async function turns(book, leafSel) {
    for (const dir of ['prev', 'next']) {
      for (let n = 0; n < plan.turns; n++) {
        if (!(await turn(book, dir, leafSel))) break;
        await sleep(plan.gapMs);
      }
    }
  }

  async function run() {
    await sleep(Math.max(0, plan.startAfterMs - performance.now()));
    const diary = await waitFor(() => button('日记本'), 180000);
    if (!diary) return console.log('tide-turn failed no diary button');
    diary.click();
    if (!(await waitFor(() => document.querySelector('.diary-left'), 30000))) return console.log('tide-turn failed no diary');
    await sleep(plan.gapMs);
    await turns('diary', '.diary-leaf');
    const close = button('合上小册');
    if (!close) return console.log('tide-turn failed no way to close the diary');
    close.click();
    await sleep(plan.gapMs);
    const tickets = await waitFor(() => button('票册'), 30000);
    if (!tickets) return console.log('tide-turn failed no ticket book button');
    tickets.click();
    if (!(await waitFor(() => document.querySelector('.tbook-spread'), 30000))) return console.log('tide-turn failed no ticket book');
    await sleep(plan.gapMs);
    // The book opens on its first spread: forward first, then back.
    for (const dir of ['next', 'prev']) {
      for (let n = 0; n < plan.turns; n++) {
        if (!(await turn('tickets', dir, '.tbook-leaf'))) break;
        await sleep(plan.gapMs);
      }
    }
    console.log('tide-turn done');
  }
  run().catch((e) => console.log('tide-turn failed ' + String(e && e.message ? e.message : e)));
})();
