// The page in the windows a 1280 × 720 screen gives it: the main window shrunk to 1020 × 680
// (src/windows/window_rules: the 1200 × 800 design scaled into the work area less the title
// bar; 960 × 640 is its floor, where a desktop panel takes more of the screen) and the receipt
// strip, 400 px wide and as tall as the work area (src/host/displays: receipt_frame).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { finishAnimations, openPage, startHarnessWith } from './harness.mjs';
import { receiptFixtures } from './receipt-fixtures.mjs';

let h;
let fx;
before(async () => {
  [h, fx] = await startHarnessWith(receiptFixtures());
});
after(async () => {
  await h?.close();
});

const MAIN = [
  { width: 1020, height: 680 },
  { width: 960, height: 640 },
];
const STRIP = { width: 400, height: 720 };

const at = (s, over) => ({ ...s, settings: { ...s.settings, ...over } });
/** Whether a box lies inside the window with a margin all round. */
const within = (r, size, margin) => r.left >= margin && r.top >= margin && r.right <= size.width - margin && r.bottom <= size.height - margin;
const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

describe('the page on a 1280 × 720 screen', () => {
  it('keeps the away sign\'s button above the sheet\'s fold, before and during a break', async () => {
    const idle = { ...fx.trips, away: null };
    const running = { ...fx.trips, away: { id: 'a1', start: fx.trips.now - 600_000, end: null, asked: false, inferredEventId: null, kind: 'walk', manual: true } };
    const { page, context } = await openPage(h, { clock: idle.now, fixture: { snapshot: idle }, viewport: MAIN[0], storage: { 'tide:firstSceneHint': 'dismissed' } });
    await page.locator('.scene-root').waitFor();
    await page.evaluate(() => window.__tideMock.emit('tide://navigate', { page: 'away', param: null }));
    for (const size of MAIN) {
      for (const [snapshot, name] of [[idle, '开始离开休息'], [running, '我回来了']]) {
        await page.setViewportSize(size);
        await page.evaluate((s) => window.__tideMock.setSnapshot(s), snapshot);
        const button = page.getByRole('button', { name });
        await button.waitFor();
        await finishAnimations(page);
        const seen = await button.evaluate((b) => {
          const r = b.getBoundingClientRect();
          // The sheet's body is the part that scrolls, under its title bar.
          const sheet = b.closest('.scene-sheet');
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return { bottom: r.bottom, sheetBottom: sheet.getBoundingClientRect().bottom, scrolled: sheet.scrollTop + sheet.querySelector('.scene-sheet-body').scrollTop, hit: b.contains(hit) };
        });
        const where = `${name} at ${size.width}×${size.height}: ${JSON.stringify(seen)}`;
        assert.equal(seen.scrolled, 0, where);
        assert.ok(seen.bottom <= Math.min(seen.sheetBottom, size.height) && seen.hit, where);
      }
    }
    await context.close();
  });

  it('prints each receipt\'s kicker on one line, clear of the printer, in every theme', async () => {
    const THEMES = ['waterfront', 'botanical', 'cloudpeak', 'oldtown', 'gallery', 'sunset', 'nightlamp', 'rainy', 'linen', 'gilded'];
    const trip = (r) => ({ ...fx.trips, receipt: { ...fx.trips.receipt, active: true, receipt: r } });
    // Each trip picks one of its theme's two kickers by its number: the three kept cover both.
    const papers = [['weekly', fx.weekly], ['off-work', fx.offwork], ...fx.trips.travel.receipts.map((r) => [`trip No. ${r.no}`, trip(r)])];
    for (const [name, snapshot] of papers) {
      // Reduced motion: the paper is there at once, with no print to wait for.
      const still = (theme) => at(snapshot, { access: { ...snapshot.settings.access, reducedMotion: true }, desktop: { ...snapshot.settings.desktop, receiptTheme: theme } });
      const { page, context } = await openPage(h, { hash: 'receipt', clock: snapshot.now, fixture: { snapshot: still(THEMES[0]) }, viewport: STRIP });
      await page.locator('.receipt-paper').waitFor();
      for (const theme of THEMES) {
        await page.evaluate((s) => window.__tideMock.setSnapshot(s), still(theme));
        await page.waitForFunction((t) => document.querySelector('.receipt-paper')?.dataset.receiptTheme === t, theme);
        const seen = await page.evaluate(() => {
          const kicker = document.querySelector('.receipt-kicker');
          const range = document.createRange();
          range.selectNodeContents(kicker);
          const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.bottom)));
          return { text: kicker.textContent, lines: lines.size, top: kicker.getBoundingClientRect().top, printer: document.querySelector('.receipt-printer').getBoundingClientRect().bottom };
        });
        const where = `${name}, ${theme}: ${JSON.stringify(seen)}`;
        assert.equal(seen.lines, 1, where);
        // The paper's first pixels lie under the printer's shadow.
        assert.ok(seen.top >= seen.printer + 4, where);
      }
      await context.close();
    }
  });

  it('fits the local data deletion dialog and the growth story card inside the window, their last button in reach', async () => {
    const { page, context } = await openPage(h, {
      clock: fx.trips.now,
      fixture: { snapshot: fx.trips, pendingRoute: { page: 'settings', param: 'data' } },
      viewport: MAIN[0],
      storage: { 'tide:firstSceneHint': 'dismissed' },
    });
    // Measures the card and its last button at each window size: the button must take a click.
    const check = async (card, button, name) => {
      for (const size of MAIN) {
        await page.setViewportSize(size);
        await finishAnimations(page);
        await button.scrollIntoViewIfNeeded();
        const seen = {
          card: await card.evaluate((el) => el.getBoundingClientRect().toJSON()),
          button: await button.evaluate((b) => {
            const r = b.getBoundingClientRect();
            return { ...r.toJSON(), hit: b.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)) };
          }),
        };
        const where = `${name} at ${size.width}×${size.height}: ${JSON.stringify(seen)}`;
        assert.ok(within(seen.card, size, 8) && within(seen.button, size, 8) && seen.button.hit, where);
      }
    };
    await page.getByRole('button', { name: '删除本地数据' }).click();
    const dialog = page.getByRole('dialog', { name: '删除本地数据' });
    await check(dialog, dialog.getByRole('button', { name: '保留记录' }), 'deletion dialog');
    await dialog.getByRole('button', { name: '保留记录' }).click();
    await page.setViewportSize(MAIN[0]);
    await page.evaluate(() => window.__tideMock.emit('tide://navigate', { page: 'life', param: 'book:growth' }));
    await page.locator('.growth-polaroid', { hasText: '第一次晒到窗边的太阳' }).getByRole('button', { name: '一起做' }).click();
    const card = page.getByRole('dialog', { name: '第一次晒到窗边的太阳' });
    await check(card, card.getByRole('button', { name: '接着往下看' }), 'growth story card');
    await context.close();
  });

  it('stands the tour card above the otter\'s head and under the top bar, at every step', async () => {
    const { page, context } = await openPage(h, { clock: fx.trips.now, fixture: { snapshot: fx.trips }, viewport: MAIN[0], storage: { 'tide:firstSceneHint': 'later' } });
    await page.locator('.scene-status').getByRole('button', { name: '4 步认识小家 →' }).click();
    const tour = page.getByRole('dialog', { name: '小家新手导览' });
    for (let step = 1; step <= 4; step++) {
      if (step > 1) await tour.getByRole('button', { name: '下一步' }).click();
      for (const size of MAIN) {
        await page.setViewportSize(size);
        await finishAnimations(page);
        const seen = await page.evaluate(() => {
          const box = (sel) => {
            const r = document.querySelector(sel).getBoundingClientRect();
            return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
          };
          // The touch box spans the figure from its feet to its ears: its top 40 % is the head.
          const figure = box('.scene-otter-touch');
          return { card: box('.scene-tour'), head: { ...figure, bottom: figure.top + 0.4 * (figure.bottom - figure.top) }, bar: box('.scene-nav') };
        });
        const where = `step ${step} at ${size.width}×${size.height}: ${JSON.stringify(seen)}`;
        assert.ok(!meets(seen.card, seen.head) && !meets(seen.card, seen.bar), where);
      }
    }
    await context.close();
  });
});
