import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, local, openPage, snapshot, startHarness, stepUntil } from './harness.mjs';
import { receiptFixtures } from './receipt-fixtures.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const NOON = local(2026, 12, 14, 12, 0);

describe('page shell in mock mode', () => {
  it('starts with get_snapshot, update_peek, take_pending_route and shows the main window', async () => {
    const { page, context, calls, errors } = await openPage(h, { fixture: { snapshot: snapshot(NOON) } });
    await page.locator('.scene-root').waitFor();
    assert.equal(await page.title(), 'TideMark');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN');
    // The shell's own start order; the home scene's requests come beside it.
    const shellCmds = ['get_snapshot', 'update_peek', 'take_pending_route'];
    assert.deepEqual((await calls()).map((c) => c.cmd).filter((c) => shellCmds.includes(c)), shellCmds);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('opens on its page when the first snapshot comes at once, and on the loading state while a slow one is on its way', async () => {
    // Whether the loading state was ever in the document, from before the page's script ran.
    const watch = () => {
      window.__sawLoading = false;
      new MutationObserver(() => {
        if (document.querySelector('.page-state.is-loading')) window.__sawLoading = true;
      }).observe(document, { childList: true, subtree: true });
    };
    // The page clock stands still, so the wait for the first snapshot cannot run out
    // however slowly a loaded machine runs the page.
    const prompt = await openPage(h, { clock: NOON, fixture: { snapshot: snapshot(NOON) }, init: [watch] });
    await prompt.page.locator('.scene-root').waitFor();
    assert.equal(await prompt.page.evaluate(() => window.__sawLoading), false);
    await prompt.context.close();

    const slow = await openPage(h, { clock: NOON, fixture: { snapshot: snapshot(NOON), delayMs: 5000 }, init: [watch] });
    await slow.page.clock.runFor(1000);
    await slow.page.locator('.page-state.is-loading').waitFor();
    assert.equal(await slow.page.locator('.scene-root').count(), 0);
    // The request went out when the page's script ran, somewhere in that first second on a
    // loaded machine, so the clock runs a whole delay further.
    await slow.page.clock.runFor(5000);
    await slow.page.locator('.scene-root').waitFor();
    assert.equal(await slow.page.locator('.page-state.is-loading').count(), 0);
    await slow.context.close();
  });

  it('draws the first start\'s loading line on the onboarding\'s veil, readable at every hour', async () => {
    // Each time the line is in the document (a frame or, on a busy start, seconds), what lies
    // under its middle is composited from the background colours found there: the home scene
    // under the onboarding is inert, so it is made hit-testable for the look. The scene's
    // painting (a pseudo-element) is left out: before it arrives its plain dark green shows.
    const watch = () => {
      window.__loadingLooks = [];
      const parse = (c) => {
        const p = /rgba?\(([^)]+)\)/.exec(c)[1].split(/[\s,/]+/).filter(Boolean).map(Number);
        return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
      };
      const lum = ({ r, g, b }) => {
        const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
        return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
      };
      new MutationObserver(() => {
        const line = document.querySelector('.ob-loading');
        if (!line) return;
        const inert = [...document.querySelectorAll('[inert]')];
        for (const n of inert) n.inert = false;
        const box = line.getBoundingClientRect();
        const stack = document.elementsFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        for (const n of inert) n.inert = true;
        let under = { r: 255, g: 255, b: 255 };
        const layers = [];
        for (const n of stack) {
          const c = parse(getComputedStyle(n).backgroundColor);
          if (c.a > 0) layers.push(c);
          if (c.a >= 1) break;
        }
        for (const c of layers.reverse()) under = { r: c.r * c.a + under.r * (1 - c.a), g: c.g * c.a + under.g * (1 - c.a), b: c.b * c.a + under.b * (1 - c.a) };
        const [hi, lo] = [lum(parse(getComputedStyle(line).color)), lum(under)].sort((x, y) => y - x);
        window.__loadingLooks.push({ hour: document.documentElement.dataset.timeOfDay ?? null, scene: !!document.querySelector('.scene-root'), contrast: (hi + 0.05) / (lo + 0.05) });
      }).observe(document, { childList: true, subtree: true });
    };
    const fresh = receiptFixtures().fresh.snapshot;
    // A prompt snapshot renders the onboarding first, before the time of day is set; a slow
    // one renders the loading state first, which sets it (night here, by the page's override).
    for (const [name, delayMs, hour] of [['prompt', 0, undefined], ['slow, by night', 5000, 'night']]) {
      const query = hour ? `mock&timeOfDay=${hour}` : 'mock';
      const { page, context } = await openPage(h, { clock: fresh.now, query, fixture: { snapshot: fresh, delayMs }, init: [watch] });
      if (delayMs) {
        await page.clock.runFor(1000);
        await page.locator('.page-state.is-loading').waitFor();
      }
      // On a loaded machine the delayed reply's timer may be set after a single step of the
      // page clock has passed it: the clock moves on until the onboarding stands.
      const stepper = page.getByRole('navigation', { name: '新手引导步骤' });
      await stepUntil(page, () => stepper.isVisible(), { step: 250, what: `${name}: the onboarding` });
      const looks = await page.evaluate(() => window.__loadingLooks);
      await context.close();
      assert.ok(looks.some((l) => l.scene && l.hour === (hour ?? null)), `${name}: the line was never seen over the scene: ${JSON.stringify(looks)}`);
      for (const l of looks) assert.ok(l.contrast >= 4.5, `${name}: ${JSON.stringify(l)}`);
    }
  });

  it('follows navigate events and pending routes and remembers the last real route', async () => {
    const { page, context } = await openPage(h, {
      fixture: { snapshot: snapshot(NOON), pendingRoute: { page: 'record', param: 'evt_7' } },
    });
    const lastRoute = () => page.evaluate(() => JSON.parse(localStorage.getItem('tide:lastRoute') ?? 'null'));
    await page.waitForFunction(() => localStorage.getItem('tide:lastRoute')?.includes('book:record:evt_7'));
    assert.deepEqual(await lastRoute(), { page: 'life', param: 'book:record:evt_7' });

    await page.evaluate(() => window.__tideMock.emit('tide://navigate', { page: 'settings', param: 'ai' }));
    await page.getByRole('dialog', { name: '小册或管理工具' }).waitFor();
    assert.deepEqual(await lastRoute(), { page: 'settings', param: 'ai' });
    assert.equal(await page.locator('.scene-sheet-title').textContent(), '小獭 · 设置');
    await page.waitForFunction(() => document.activeElement?.textContent === '返回小家');
    // Tab stays inside the sheet; the home scene behind it is inert.
    for (const key of ['Tab', 'Shift+Tab', 'Tab']) {
      await page.keyboard.press(key);
      assert.equal(await page.evaluate(() => !!document.activeElement?.closest('.scene-sheet')), true, key);
    }
    assert.equal(await page.evaluate(() => document.querySelector('[inert] .scene-root') !== null), true);

    await page.keyboard.press('Escape');
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('tide:lastRoute')).page === 'life');
    assert.equal(await page.locator('.scene-sheet').count(), 0);

    for (const [route, expected] of [
      [{ page: 'records', param: null }, { page: 'life', param: 'book:records' }],
      [{ page: 'action', param: null }, { page: 'life', param: 'action:water' }],
      [{ page: 'away', param: null }, { page: 'away', param: null }],
    ]) {
      await page.evaluate((r) => window.__tideMock.emit('tide://navigate', r), route);
      await page.waitForFunction((e) => localStorage.getItem('tide:lastRoute') === JSON.stringify(e), expected);
    }
    await context.close();
  });

  it('takes the time of day from the snapshot clock, the theme and the overrides', async () => {
    const { page, context } = await openPage(h, { fixture: { snapshot: snapshot(NOON) } });
    const tod = () => page.evaluate(() => document.documentElement.dataset.timeOfDay);
    await page.waitForFunction(() => document.documentElement.dataset.timeOfDay);
    const cases = [
      [local(2026, 12, 14, 18, 29), 'auto', 'day'],
      [local(2026, 12, 14, 18, 30), 'auto', 'dusk'],
      [local(2026, 12, 14, 20, 0), 'auto', 'night'],
      [local(2026, 12, 15, 5, 59), 'auto', 'night'],
      [local(2026, 12, 15, 6, 0), 'auto', 'day'],
      [local(2026, 12, 15, 12, 0), 'night', 'night'],
      [local(2026, 12, 15, 22, 0), 'day', 'day'],
      [local(2026, 12, 15, 12, 0), 'dusk', 'day'],
    ];
    for (const [now, theme, expected] of cases) {
      await page.evaluate((s) => window.__tideMock.setSnapshot(s), snapshot(now, { settings: { desktop: { theme } } }));
      await page.waitForFunction((e) => document.documentElement.dataset.timeOfDay === e, expected);
      assert.equal(await tod(), expected, `${new Date(now).toISOString()} with theme ${theme}`);
    }
    // Night re-themes the tokens at once.
    await page.evaluate((s) => window.__tideMock.setSnapshot(s), snapshot(NOON, { settings: { desktop: { theme: 'night' } } }));
    await page.waitForFunction(() => getComputedStyle(document.body).backgroundColor === 'rgb(28, 33, 30)');
    await context.close();

    const forced = await openPage(h, { fixture: { snapshot: snapshot(NOON) }, storage: { 'tide:theme': 'dusk' } });
    await forced.page.waitForFunction(() => document.documentElement.dataset.timeOfDay === 'dusk');
    await forced.context.close();
    const byUrl = await openPage(h, { fixture: { snapshot: snapshot(NOON) }, query: 'mock&timeOfDay=night', storage: { 'tide:theme': 'dusk' } });
    await byUrl.page.waitForFunction(() => document.documentElement.dataset.timeOfDay === 'night');
    await byUrl.context.close();
  });

  it('scales every text with the font scale and marks reduced motion', async () => {
    const { page, context } = await openPage(h, { fixture: { snapshot: snapshot(NOON) } });
    await page.locator('.scene-root').waitFor();
    const fontSize = () => page.evaluate(() => getComputedStyle(document.body).fontSize);
    assert.equal(await fontSize(), '15px');
    for (const [scale, px] of [[125, '18.75px'], [150, '22.5px'], [200, '30px']]) {
      await page.evaluate((s) => window.__tideMock.setSnapshot(s), snapshot(NOON, { settings: { access: { fontScale: scale } } }));
      await page.waitForFunction((v) => document.documentElement.style.getPropertyValue('--font-scale') === v, String(scale / 100));
      assert.equal(await fontSize(), px);
    }
    assert.equal(await page.evaluate(() => document.body.classList.contains('reduced-motion')), false);
    await page.evaluate((s) => window.__tideMock.setSnapshot(s), snapshot(NOON, { settings: { access: { reducedMotion: true } } }));
    await page.waitForFunction(() => document.body.classList.contains('reduced-motion'));
    await context.close();
  });

  it('polls get_snapshot every 2 s when events cannot be subscribed', async () => {
    const { page, context, calls } = await openPage(h, {
      clock: NOON,
      fixture: { snapshot: snapshot(NOON), subscribeFails: true },
    });
    await page.locator('.scene-root').waitFor();
    const count = async () => (await calls()).filter((c) => c.cmd === 'get_snapshot').length;
    assert.equal(await count(), 1);
    await page.clock.runFor(2000);
    await eventually(async () => assert.equal(await count(), 2));
    await page.evaluate(() => window.__tideMock.setReply('get_snapshot', { ...window.__TIDE_MOCK_FIXTURE__.snapshot, settings: { ...window.__TIDE_MOCK_FIXTURE__.snapshot.settings, access: { fontScale: 200 } } }));
    await page.clock.runFor(2000);
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue('--font-scale') === '2');
    await context.close();
  });

  it('shows the boot error when the first snapshot fails', async () => {
    const { page, context } = await openPage(h, {
      fixture: { snapshot: snapshot(NOON), replies: { get_snapshot: { error: '数据文件读不出来' } } },
    });
    await page.getByText('初始化失败：数据文件读不出来').waitFor();
    assert.equal(await page.getByRole('heading', { name: '暂时连不上伙伴' }).count(), 1);
    await context.close();
  });

  it('keeps the receipt and cloud windows transparent', async () => {
    for (const hash of ['receipt', 'cloud', 'cloud-preview']) {
      const { page, context } = await openPage(h, { hash, fixture: { snapshot: snapshot(NOON) } });
      await page.waitForFunction(() => document.body.classList.contains('cloud-surface') || document.body.classList.contains('receipt-surface'));
      const bg = await page.evaluate(() => [getComputedStyle(document.documentElement).backgroundColor, getComputedStyle(document.body).backgroundColor]);
      assert.deepEqual(bg, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)'], hash);
      await context.close();
    }
  });
});

// The page each test opens starts as a new browser context would, though the harness lends
// one context from test to test: nothing a test left behind reaches the next.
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
