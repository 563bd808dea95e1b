// Water taps through the main window's own buttons, each timed inside the page.
// bench/desktop_figures.py loads it into the real program (TIDE_WELL_DEVTOOLS with
// TIDE_WELL_PAGE_SCRIPT naming a copy that begins with window.__TIDE_TAP_PLAN__ =
// {taps, gapMs, startAfterMs, readMs}); it runs before the page's bridge, so that it sees the
// command leave, and prints one console line per tap:
//   tide-tap {"n", "click", "sent", "arrived", "applied", "replied"}
// in milliseconds of the page's clock: the click on the drink button, the command handed
// to the native side, the change arriving (the page's "tide:snapshot-in" mark), the change
// committed to the page (the end of its "tide:snapshot" measure) and the reply received.
// Then "tide-tap done", or "tide-tap failed <why>".
(function () {
  'use strict';
  const plan = window.__TIDE_TAP_PLAN__;
  if (!plan || window.top !== window || location.hash !== '#main') return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tide;
  if (!handler) return;

  let tap = null;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = function (text) {
    const sent = performance.now();
    const reply = post(text);
    const mine = tap;
    if (mine && mine.sent === null && String(text).includes('"command":"confirm_care"')) {
      mine.sent = sent;
      reply.then(
        () => {
          mine.replied = performance.now();
        },
        () => {
          mine.replied = performance.now();
          mine.failed = true;
        },
      );
    }
    return reply;
  };

  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      if (!tap || tap.sent === null || e.startTime < tap.sent) continue;
      if (e.entryType === 'mark' && e.name === 'tide:snapshot-in' && tap.arrived === null) tap.arrived = e.startTime;
      if (e.entryType === 'measure' && e.name === 'tide:snapshot' && tap.applied === null)
        tap.applied = e.startTime + e.duration;
    }
  }).observe({ entryTypes: ['mark', 'measure'] });

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const button = (text) =>
    Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === text && !b.disabled);
  async function waitFor(find, ms) {
    const until = performance.now() + ms;
    while (performance.now() < until) {
      const found = find();
      if (found) return found;
      await sleep(10);
    }
    return null;
  }

  async function run() {
    await sleep(Math.max(0, plan.startAfterMs - performance.now()));
    for (let n = 1; n <= plan.taps; n++) {
      // The first waits for the page's first snapshot, which a long history delays.
      const open = await waitFor(() => button('喝杯水'), n === 1 ? 180000 : 60000);
      if (!open) return console.log('tide-tap failed no water button');
      open.click();
      const drink = await waitFor(() => button('咕咚，我喝了'), 60000);
      if (!drink) return console.log('tide-tap failed no drink button');
      // A user reads the card before tapping: the tap does not meet the card's own first paint.
      await sleep(plan.readMs || 0);
      tap = { n, click: performance.now(), sent: null, arrived: null, applied: null, replied: null, failed: false };
      drink.click();
      const current = tap;
      await waitFor(() => current.replied !== null && current.applied !== null, 60000);
      if (current.failed) return console.log('tide-tap failed the command was refused');
      console.log('tide-tap ' + JSON.stringify(current));
      tap = null;
      await sleep(plan.gapMs);
    }
    console.log('tide-tap done');
  }
  run().catch((e) => console.log('tide-tap failed ' + String(e && e.message ? e.message : e)));
})();
