// The page each test opens starts as a new browser context would, though the harness lends
// one context from test to test: nothing a test left behind reaches the next.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { local, openPage, snapshot, startHarness } from './harness.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const NOON = local(2026, 12, 14, 12, 0);

describe('the lent page', () => {
  it('comes back without the last test’s storage, clock, scripts, routes or window size', async () => {
    const first = await openPage(h, {
      clock: NOON,
      viewport: { width: 960, height: 640 },
      fixture: { snapshot: snapshot(NOON) },
      init: [() => (window.__leftBehind = true)],
    });
    await first.page.route('**/left-behind', (route) => route.fulfill({ body: 'routed' }));
    await first.page.evaluate(() => {
      localStorage.setItem('tide:theme', 'night');
      sessionStorage.setItem('tide:restReturn', '1');
    });
    await first.context.close();

    const second = await openPage(h);
    const seen = await second.page.evaluate(async () => ({
      local: localStorage.getItem('tide:theme'),
      session: sessionStorage.getItem('tide:restReturn'),
      script: window.__leftBehind ?? null,
      fixture: window.__TIDE_MOCK_FIXTURE__ ?? null,
      route: (await fetch('/left-behind')).status,
      width: innerWidth,
      now: Date.now(),
    }));
    const before = Date.now();
    await second.context.close();
    assert.deepEqual({ ...seen, now: undefined }, { local: null, session: null, script: null, fixture: null, route: 404, width: 1200, now: undefined });
    // The page runs on real time again, not on the last test's paused clock.
    assert.ok(Math.abs(seen.now - before) < 60_000, `page time ${new Date(seen.now).toISOString()}`);
  });
});
