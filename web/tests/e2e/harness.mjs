// Shared set-up for the end-to-end tests: the built page served on 127.0.0.1, Debian's
// Chromium driven headless by playwright-core, the page clock under the test's control.
import { chromium } from 'playwright-core';
import { startServer } from '../../scripts/serve.mjs';

export const TZ = 'Asia/Shanghai';

const ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-sync',
  '--disable-dev-shm-usage',
];

export async function startHarness(dist = new URL('../../dist-e2e', import.meta.url).pathname) {
  const server = await startServer(dist);
  const browser = await chromium.launch({ executablePath: process.env.TIDE_CHROMIUM ?? '/usr/bin/chromium', headless: true, args: ARGS });
  return {
    server,
    browser,
    // Whether the one reusable context is lent to a test (see takeContext).
    lent: false,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

/**
 * Starts the browser while `fixtures` (a promise of harness snapshots) is made. When either
 * fails, what did start is closed and the failure thrown: a browser left open would keep the
 * test process alive and the run would hang instead of failing.
 */
export async function startHarnessWith(fixtures) {
  const [started, made] = await Promise.allSettled([startHarness(), fixtures]);
  if (started.status === 'fulfilled' && made.status === 'fulfilled') return [started.value, made.value];
  if (started.status === 'fulfilled') await started.value.close();
  throw started.status === 'rejected' ? started.reason : made.reason;
}

/** Local epoch ms in the test zone (UTC+8, no daylight saving). */
export function local(y, mo, d, h = 0, mi = 0, s = 0) {
  return Date.UTC(y, mo - 1, d, h - 8, mi, s);
}

/**
 * A browser context for one test. A new context starts a renderer and loads the page cold,
 * about half of what a short test costs (several seconds on a loaded two-core machine), so
 * one context per browser is lent out and reset between tests the way playwright's own
 * runner reuses them: pages, clock, viewport, media, cache, cookies and every storage of the
 * origins it visited. A test that holds the lent one and opens a second gets a context of its
 * own. Returns the context and what gives it back.
 */
async function takeContext(h, options) {
  if (h.lent || typeof h.browser._newContextForReuse !== 'function') {
    const context = await h.browser.newContext(options);
    return { context, page: await context.newPage(), giveBack: () => context.close() };
  }
  h.lent = true;
  try {
    const context = await h.browser._newContextForReuse(options);
    const page = context.pages()[0] ?? (await context.newPage());
    return { context, page, giveBack: () => { h.lent = false; } };
  } catch (e) {
    h.lent = false;
    throw e;
  }
}

// The URLs each open page asked for (its picture loops are fetched, not shown as images).
const requestsOf = new WeakMap();

/**
 * Opens the page on a surface with a fixture. `clock` installs the fake page clock at that
 * time before the page loads; `viewport` and `query` adjust the window. The returned
 * `context.close()` ends the test's hold on the page.
 */
export async function openPage(h, { hash = 'main', fixture, clock, viewport = { width: 1200, height: 800 }, query = 'mock', storage, init, path = '/index.html', reducedMotion = 'no-preference' } = {}) {
  const { context, page, giveBack } = await takeContext(h, { timezoneId: TZ, viewport, locale: 'zh-CN', reducedMotion });
  const errors = [];
  const onError = (e) => errors.push(e);
  page.on('pageerror', onError);
  const requested = [];
  const onRequest = (r) => requested.push(r.url());
  page.on('request', onRequest);
  requestsOf.set(page, requested);
  const scripts = [];
  if (clock !== undefined) {
    // The page's time stands still between explicit steps of the test. The installed clock
    // runs until the pause (nothing is loaded yet): a minute's start keeps a slow machine
    // from passing the pause time first.
    await page.clock.install({ time: clock - 60_000 });
    await page.clock.pauseAt(clock);
  }
  scripts.push(
    await page.addInitScript(
      ({ fixture, storage }) => {
        if (fixture) window.__TIDE_MOCK_FIXTURE__ = fixture;
        for (const [k, v] of Object.entries(storage ?? {})) localStorage.setItem(k, v);
      },
      { fixture, storage },
    ),
  );
  if (init) scripts.push(await page.addInitScript(init[0], init[1]));
  // What the test added to the page goes with it; the next reset does the rest. When that
  // fails, the context is closed and the next test starts a new one.
  const close = async () => {
    page.off('pageerror', onError);
    page.off('request', onRequest);
    try {
      await page.unrouteAll({ behavior: 'ignoreErrors' });
      for (const s of scripts) await s.dispose();
    } catch {
      await context.close().catch(() => undefined);
    }
    await giveBack();
  };
  await page.goto(`${h.server.url}${path}?${query}#${hash}`);
  return { page, context: { close }, errors, calls: () => page.evaluate(() => window.__tideMock.calls) };
}

/**
 * Ends every finite CSS transition and animation of the page at its end state. They run on
 * real time, not on the page clock: after a step of the page clock a fade may be anywhere
 * on a loaded machine. Ending one may start the next in a chain, so this goes round a few times.
 */
export async function finishAnimations(page) {
  await page.evaluate(async () => {
    for (let round = 0; round < 10; round++) {
      const running = document.getAnimations().filter((a) => a.playState !== 'finished' && a.effect?.getTiming().iterations !== Infinity);
      if (!running.length) return;
      for (const a of running) a.finish();
      await Promise.resolve();
    }
  });
}

/**
 * Runs `check` (reads and asserts) again until it passes and returns what it returned; past
 * the deadline its last failure is thrown. For a state the page reaches on real time (a
 * render after a native message or a step of the page clock, a picture's decoding): only
 * reads go in `check`, never a step or a click.
 */
export async function eventually(check, { timeout = 30_000, interval = 50 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (e) {
      if (Date.now() > end) throw e;
    }
    await new Promise((r) => setTimeout(r, interval));
  }
}

/**
 * Lets the page run the work it queued on real time (the renders after a step of the page
 * clock) before the next step: a message through a fresh channel comes after the ones the
 * page posted before it, the way the page's scheduler posts its work.
 */
export async function settle(page, rounds = 3) {
  await page.evaluate(async (n) => {
    for (let i = 0; i < n; i++) {
      await new Promise((resolve) => {
        const ch = new MessageChannel();
        ch.port1.onmessage = () => resolve();
        ch.port2.postMessage(0);
      });
    }
  }, rounds);
}

/** Moves the page clock on by `ms` in steps of `step`, letting the page render between them. */
export async function advance(page, ms, step = 200) {
  for (let t = 0; t < ms; t += step) {
    await page.clock.runFor(Math.min(step, ms - t));
    await settle(page);
  }
}

/**
 * Moves the page clock on by `step` until `ready()` holds, letting the page render between
 * steps; the deadline is on real time, for what loads or decodes on real time meanwhile.
 * A short real pause between steps keeps the page clock from racing ahead of that work;
 * `budget`, when given, is the most page time the state may take.
 */
export async function stepUntil(page, ready, { step = 100, timeout = 30_000, budget = Infinity, what = 'the state' } = {}) {
  const end = Date.now() + timeout;
  for (let moved = 0; !(await ready()); moved += step) {
    if (Date.now() > end || moved >= budget) throw new Error(`${what} never came (${moved} ms of page time)`);
    await page.clock.runFor(step);
    await settle(page);
    await new Promise((r) => setTimeout(r, 20));
  }
}

/**
 * Walks a page turn's leaf (the element at `leaf`, its text in `label` or in the leaf itself)
 * through its motion, every millisecond, with its animations held: at each moment the leaf's
 * pose, whether it shows its front (its x axis not reversed) and whether its text is drawn.
 * Returns the moments the pose changes, the longest time a pose is held before the motion
 * ends, and the moments the text is drawn on the leaf's back (mirrored).
 */
export async function leafTurn(page, leaf, label) {
  return page.evaluate(
    ([leafSel, labelSel]) => {
      const el = document.querySelector(leafSel);
      const text = el.querySelector(labelSel) ?? el;
      const anims = [...new Set([...el.getAnimations(), ...text.getAnimations()])];
      for (const a of anims) a.pause();
      const end = Math.max(...anims.map((a) => a.effect.getComputedTiming().endTime));
      const changes = [];
      const mirrored = [];
      let shown = 0;
      let last = null;
      for (let t = 0; t <= end; t++) {
        for (const a of anims) a.currentTime = t;
        const cs = getComputedStyle(el);
        const pose = cs.transform;
        const m = new DOMMatrix(pose === 'none' ? undefined : pose);
        const drawn = getComputedStyle(text).visibility !== 'hidden' && Number(cs.opacity) > 0;
        if (drawn) shown++;
        if (drawn && m.m11 < -1e-6) mirrored.push(t);
        if (last !== null && pose !== last) changes.push(t);
        last = pose;
      }
      const held = Math.max(...changes.map((t, i) => t - (i ? changes[i - 1] : 0)));
      return { end, changes, held, mirrored, shown };
    },
    [leaf, label],
  );
}

/**
 * Watches the element at `root` while a page turn runs. `built()` then lists the elements
 * matching `built` that were added inside it after the element matching `leaf` appeared and
 * before it went (the page's work in the middle of the turn), as their class names; `leafSeen`
 * tells whether a leaf came and went at all.
 */
export async function watchTurn(page, root, leaf, built) {
  await page.evaluate(
    ([rootSel, leafSel, builtSel]) => {
      const w = { batch: 0, leafIn: null, leafOut: null, added: [] };
      window.__tideTurnWatch = w;
      new MutationObserver((records) => {
        w.batch++;
        for (const r of records) {
          for (const n of r.addedNodes) {
            if (!(n instanceof Element)) continue;
            if (n.matches(leafSel) && w.leafIn === null) w.leafIn = w.batch;
            for (const e of [n, ...n.querySelectorAll(builtSel)]) if (e.matches(builtSel)) w.added.push([w.batch, e.className]);
          }
          for (const n of r.removedNodes) if (n instanceof Element && n.matches(leafSel) && w.leafIn !== null) w.leafOut ??= w.batch;
        }
      }).observe(document.querySelector(rootSel), { childList: true, subtree: true });
    },
    [root, leaf, built],
  );
  return {
    async built() {
      return page.evaluate(() => {
        const w = window.__tideTurnWatch;
        return {
          leafSeen: w.leafIn !== null && w.leafOut !== null,
          midTurn: w.added.filter(([b]) => b > w.leafIn && b < (w.leafOut ?? Infinity)).map(([, c]) => c),
        };
      });
    },
  };
}

/**
 * Waits until the canvas at `selector` shows a frame of the animated file whose URL matches
 * `file` (the page fetched it): an animated picture is played on a canvas, not an image.
 */
export async function playedPicture(page, selector, file) {
  await page.waitForFunction((sel) => {
    const c = document.querySelector(sel);
    if (!(c instanceof HTMLCanvasElement) || !c.width) return false;
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 3; i < d.length; i += 4) if (d[i]) return true;
    return false;
  }, selector);
  const asked = requestsOf.get(page) ?? [];
  if (!asked.some((u) => file.test(u))) throw new Error(`${selector}: the page never fetched ${file}`);
}

/**
 * An init script (pass as `init: [watchRenders, selector]`) counting in `window.__renders`
 * the renders of the component whose root element `selector` finds. React's commits are
 * watched through the hook its developer tools use: the component rendered when its hooks
 * are new.
 */
export function watchRenders(selector) {
  const seen = new WeakSet();
  window.__renders = 0;
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    isDisabled: false,
    renderers: new Map(),
    inject: () => 1,
    checkDCE: () => undefined,
    onCommitFiberUnmount: () => undefined,
    onPostCommitFiberRoot: () => undefined,
    onCommitFiberRoot: () => {
      const el = document.querySelector(selector);
      const key = el && Object.keys(el).find((k) => k.startsWith('__reactFiber$'));
      const owner = key ? el[key].return : null;
      let fresh = false;
      for (const s of [owner?.memoizedState, owner?.alternate?.memoizedState]) {
        if (s && !seen.has(s)) {
          seen.add(s);
          fresh = true;
        }
      }
      if (fresh) window.__renders++;
    },
  };
}

export function snapshot(now, over = {}) {
  const base = {
    version: 1,
    now,
    onboardingDone: true,
    appVersion: '1.0.1',
    settings: {
      nickname: '小獭',
      profile: 'office',
      care: {
        water: { enabled: true, intervalMin: 60, cupMl: 250, dailyMl: 2000 },
        eyes: { enabled: true, intervalMin: 30, cupMl: 250, dailyMl: 2000 },
        movement: { enabled: true, intervalMin: 60, cupMl: 250, dailyMl: 2000 },
      },
      work: { mode: 'schedule', dayCutoffHour: 0 },
      desktop: { theme: 'auto' },
      notify: { sound: false, volume: 60, cloudPosition: 'bottomRight', quickConfirmFeedback: false },
      access: { fontScale: 100, reducedMotion: false, textLabels: false },
      guideSeconds: 20,
      ai: { features: { ambientCopy: true } },
    },
    prompt: null,
    cloud: { active: false, position: 'bottomRight', preview: null },
    guide: null,
    away: null,
    undo: { eventId: null },
    water: { todayMl: 1600, goalMl: 2000 },
    travel: { todayVitality: 10, active: null },
    ai: { ready: false, ambientCache: null, contextView: null },
  };
  return deepMerge(base, over);
}

function deepMerge(a, b) {
  if (b === null || typeof b !== 'object' || Array.isArray(b) || a === null || typeof a !== 'object' || Array.isArray(a)) return b;
  const out = { ...a };
  for (const [k, v] of Object.entries(b)) out[k] = k in a ? deepMerge(a[k], v) : v;
  return out;
}
