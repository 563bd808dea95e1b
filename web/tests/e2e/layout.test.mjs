// Every surface of the main window laid out whole in the windows small screens give it and at
// every text size: 960 × 500 (1920 × 1080 at scale 2), 960 × 560 (1024 × 600), 1020 × 680
// (1280 × 720) and the design's 1200 × 800, at 100, 150 and 200 %. A short label (navigation,
// dock, bar) stands on one line inside its button, and every button and link shown is what the
// pointer meets at its middle. One page per surface, resized and rescaled in place.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, finishAnimations, openPage, settle, startHarnessWith } from './harness.mjs';
import { receiptFixtures } from './receipt-fixtures.mjs';

const SIZES = [
  { width: 960, height: 500 },
  { width: 960, height: 560 },
  { width: 1020, height: 680 },
  { width: 1200, height: 800 },
];
const SCALES = [100, 150, 200];

const HOME = { label: '家', city: '杭州', region: null, country: null, lat: 30.27, lon: 120.15, source: 'manual', updatedAt: 0 };
const withScale = (s, scale) => ({ ...s, settings: { ...s.settings, access: { ...s.settings.access, fontScale: scale } } });

/**
 * Run in the page: the short labels that break or leave their button, and the buttons and
 * links shown in the window that something else covers at their middle.
 */
export function layoutFaults() {
  const faults = [];
  const name = (el) => `${el.tagName.toLowerCase()}${el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\s+/)[0] : ''} “${(el.getAttribute('aria-label') || el.textContent || '').trim().slice(0, 24)}”`;
  const shown = (el) => {
    const cs = getComputedStyle(el);
    const r = el.getBoundingClientRect();
    return cs.visibility !== 'hidden' && r.width > 2 && r.height > 2 && !el.closest('[inert]');
  };
  // The part of the element its scrolling or clipping ancestors and the window let show.
  const visible = (el) => {
    const r = el.getBoundingClientRect();
    let [l, t, rr, b] = [r.left, r.top, r.right, r.bottom];
    for (let n = el.parentElement; n && n !== document.body; n = n.parentElement) {
      const cs = getComputedStyle(n);
      if (cs.overflowX === 'visible' && cs.overflowY === 'visible') continue;
      const p = n.getBoundingClientRect();
      [l, t, rr, b] = [Math.max(l, p.left), Math.max(t, p.top), Math.min(rr, p.right), Math.min(b, p.bottom)];
    }
    return { left: Math.max(l, 0), top: Math.max(t, 0), right: Math.min(rr, innerWidth), bottom: Math.min(b, innerHeight) };
  };

  // Short labels: the words of each button of a navigation or a bar, on one line and inside it.
  const BARS = 'nav button, .dock-bar button, .scene-charms > button, .scene-sheet-bar button, .st-savebar button, [class*="topbar"] button, [class*="-bar"] > button';
  for (const b of document.querySelectorAll(BARS)) {
    if (!shown(b)) continue;
    const box = b.getBoundingClientRect();
    const rects = [];
    const walker = document.createTreeWalker(b, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      if (!/[\p{L}\p{N}]/u.test(t.textContent)) continue;
      // A label shown only to assistive technology (the icon's name) is not laid out.
      const host = t.parentElement;
      if (host.closest('.visually-hidden') || getComputedStyle(host).visibility === 'hidden') continue;
      const range = document.createRange();
      range.selectNodeContents(t);
      rects.push(...[...range.getClientRects()].filter((r) => r.width > 1 && r.height > 1));
    }
    if (!rects.length) continue;
    const lines = [];
    for (const r of rects) if (!lines.some((y) => Math.abs(y - (r.top + r.bottom) / 2) < r.height / 2)) lines.push((r.top + r.bottom) / 2);
    if (lines.length > 1) faults.push(`${name(b)}: its label takes ${lines.length} lines`);
    if (rects.some((r) => r.left < box.left - 1 || r.right > box.right + 1 || r.top < box.top - 1 || r.bottom > box.bottom + 1)) {
      faults.push(`${name(b)}: its label leaves the button ${JSON.stringify([box.left, box.top, box.right, box.bottom].map(Math.round))}`);
    }
  }

  // Every button and link shown: what the pointer meets at its middle.
  for (const el of document.querySelectorAll('button, a[href], [role="button"], [role="link"]')) {
    if (!shown(el) || getComputedStyle(el).pointerEvents === 'none') continue;
    const r = el.getBoundingClientRect();
    const [x, y] = [r.left + r.width / 2, r.top + r.height / 2];
    const v = visible(el);
    // Scrolled out of its box or out of the window: not shown there.
    if (x < v.left || x > v.right || y < v.top || y > v.bottom) continue;
    let hit = document.elementFromPoint(x, y);
    // The rest room's view takes the pointer (for the wheel) and hands a click on its bare
    // part on to the picture below it (RestRoom: onViewClick).
    if (hit?.matches('.rest-view')) hit = document.elementsFromPoint(x, y).find((n) => !hit.contains(n)) ?? hit;
    if (!hit || !el.contains(hit)) faults.push(`${name(el)} at ${Math.round(x)},${Math.round(y)} is under ${hit ? name(hit) : 'nothing'}`);
  }
  return faults;
}

let h;
let fx;
before(async () => {
  [h, fx] = await startHarnessWith(receiptFixtures());
});
after(async () => {
  await h?.close();
});

describe('every surface whole at small windows and large text', () => {

  const travel = (s) => ({ ...s, travel: { ...s.travel, home: HOME, introSeen: true } });
  const SURFACES = [
    // The first visit's welcome card stands in the bubble.
    { name: 'the home', storage: { 'tide:firstSceneHint': 'later' }, ready: (p) => p.getByRole('button', { name: '4 步认识小家 →' }).waitFor() },
    { name: 'the diary', route: { page: 'life', param: 'book:home' }, ready: (p) => p.getByRole('dialog', { name: '共用小册' }).waitFor() },
    { name: 'the ticket book', route: { page: 'life', param: 'book:tickets' }, ready: (p) => p.getByRole('dialog', { name: '旅行票册' }).waitFor() },
    { name: 'travel', route: { page: 'travel', param: null }, snap: travel, ready: (p) => p.locator('.travel-root').waitFor() },
    { name: 'settings', route: { page: 'settings', param: 'notify' }, ready: (p) => p.getByRole('navigation', { name: '设置分类' }).waitFor() },
    { name: 'the rest room', route: { page: 'rest', param: null }, ready: (p) => p.getByRole('button', { name: '回到小家' }).waitFor() },
  ];

  for (const surface of SURFACES) {
    it(`lays out ${surface.name} whole`, async () => {
      const snapshot = (surface.snap ?? ((s) => s))(fx.trips);
      const { page, context, errors } = await openPage(h, {
        clock: snapshot.now,
        viewport: SIZES[0],
        storage: { 'tide:firstSceneHint': 'dismissed', ...surface.storage },
        fixture: { snapshot, pendingRoute: surface.route ?? null },
      });
      const found = [];
      try {
        page.setDefaultTimeout(30_000);
        await surface.ready(page);
        for (const scale of SCALES) {
          await page.evaluate((s) => window.__tideMock.setSnapshot(s), withScale(snapshot, scale));
          for (const size of SIZES) {
            await page.setViewportSize(size);
            await settle(page);
            await finishAnimations(page);
            // The home refits when the engine reports the new sizes (on its next frames, real
            // time): read until the faults are gone, keeping what stands at the deadline.
            let last = [];
            await eventually(async () => {
              last = await page.evaluate(layoutFaults);
              assert.deepEqual(last, []);
            }, { timeout: 3000 }).catch(() => {});
            for (const f of last) found.push(`${size.width}×${size.height} at ${scale} %: ${f}`);
          }
        }
      } finally {
        await context.close();
      }
      assert.deepEqual(errors, []);
      assert.deepEqual(found, []);
    });
  }
});

describe('bars and toasts never over what the user reads or aims at', () => {
  const SMALL = { width: 1020, height: 680 };
  const open = (snapshot, section, replies = {}, viewport = SMALL) =>
    openPage(h, { clock: snapshot.now, viewport, storage: { 'tide:firstSceneHint': 'dismissed' }, fixture: { snapshot, replies, pendingRoute: { page: 'settings', param: section } } });

  it('takes a real click on a control scrolled to just under the settings\' save bar, at 150 and 200 %', async () => {
    for (const scale of [150, 200]) {
      const { page, context } = await open(withScale(fx.trips, scale), 'notify');
      const cities = page.getByRole('group', { name: '常用城市' });
      // 上海 with every change saved, then 北京 with the bar asking to save.
      for (const city of ['上海', '北京']) {
        const chip = cities.getByRole('button', { name: city });
        await chip.waitFor();
        await finishAnimations(page);
        // The user scrolls the chip to the bar's top edge, the way the window's wheel leaves it;
        // then it is brought into view as focus or a click tool does, and clicked there.
        await chip.evaluate((el) => {
          const bar = document.querySelector('.st-savebar').getBoundingClientRect();
          let box = el.parentElement;
          while (!(box.scrollHeight > box.clientHeight && /auto|scroll/.test(getComputedStyle(box).overflowY))) box = box.parentElement;
          box.scrollTop += el.getBoundingClientRect().top - (bar.top - 6);
          el.scrollIntoView({ block: 'nearest' });
        });
        const box = await chip.boundingBox();
        const where = `${city} at ${scale} %: ${JSON.stringify(box)}`;
        await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
        await page.waitForFunction((name) => [...document.querySelectorAll('[aria-label="常用城市"] button')].some((b) => b.textContent === name && b.getAttribute('aria-pressed') === 'true'), city, { timeout: 5000 }).catch(() => assert.fail(`the click missed ${where}`));
      }
      await context.close();
    }
  });

  it('stands a toast clear of the line it answers', async () => {
    const path = '/home/xiaota/文档/tide-well-备份-2026-12-14.json';
    for (const size of [SMALL, { width: 960, height: 500 }, { width: 1200, height: 800 }]) {
      for (const scale of [100, 200]) {
        const where = `${size.width}×${size.height} at ${scale} %`;
        const snapshot = withScale(fx.trips, scale);
        // The export's answer, read below its buttons.
        {
          const { page, context } = await open(snapshot, 'data', { export_data: path }, size);
          const line = page.getByText(/^最近的安全快照/);
          await line.evaluate((el) => el.scrollIntoView({ block: 'end' }));
          await page.getByRole('button', { name: '导出备份' }).click();
          await assertClear(page, page.locator('.toast', { hasText: '备份已导出' }), line, `备份已导出 at ${where}`);
          await context.close();
        }
        // The save's answer, beside the bar that says so.
        {
          const { page, context } = await open(snapshot, 'notify', { save_settings: [] }, size);
          await page.getByRole('group', { name: '常用城市' }).getByRole('button', { name: '上海' }).click();
          await page.getByRole('button', { name: '保存设置' }).click();
          await page.evaluate((s) => window.__tideMock.setSnapshot({ ...s, settings: { ...s.settings, userCity: '上海' } }), snapshot);
          const line = page.getByText('所有修改都已保存');
          await line.waitFor();
          await assertClear(page, page.locator('.toast', { hasText: '已保存' }), line, `已保存 at ${where}`);
          await context.close();
        }
      }
    }
  });
});

/** Waits for the toast and asserts that it covers none of the line's words. */
async function assertClear(page, toast, line, where) {
  await toast.waitFor();
  await finishAnimations(page);
  await settle(page);
  const seen = await page.evaluate(([t, l]) => {
    const box = t.getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(l);
    const words = [...range.getClientRects()].filter((r) => r.width > 1);
    return { toast: [box.left, box.top, box.right, box.bottom].map(Math.round), words: words.map((r) => [r.left, r.top, r.right, r.bottom].map(Math.round)) };
  }, [await toast.elementHandle(), await line.elementHandle()]);
  const over = seen.words.filter(([l, t, r, b]) => l < seen.toast[2] && seen.toast[0] < r && t < seen.toast[3] && seen.toast[1] < b);
  assert.ok(seen.words.length > 0 && over.length === 0, `${where}: ${JSON.stringify(seen)}`);
}

describe('the deletion dialog at 200 % on a 1280 × 720 screen', () => {
  it('leaves its list of choices a box to read them in', async () => {
    const snapshot = withScale(fx.trips, 200);
    const { page, context } = await openPage(h, { clock: snapshot.now, viewport: { width: 1020, height: 680 }, storage: { 'tide:firstSceneHint': 'dismissed' }, fixture: { snapshot, pendingRoute: { page: 'settings', param: 'data' } } });
    await page.getByRole('button', { name: '删除本地数据' }).click();
    const dialog = page.getByRole('dialog', { name: '删除本地数据' });
    await dialog.getByRole('radiogroup', { name: '删除范围' }).waitFor();
    await finishAnimations(page);
    const seen = await dialog.evaluate((d) => ({ list: d.querySelector('.dialog-body').clientHeight, dialog: d.getBoundingClientRect().height }));
    assert.ok(seen.list >= 0.4 * seen.dialog, JSON.stringify(seen));
    await context.close();
  });
});
