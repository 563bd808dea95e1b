// The home scene's overlays are the boxes around their drawings: each must land on the
// spot of the frame its box was cut from, at any window size.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { eventually, finishAnimations, local, openPage, snapshot, startHarness } from './harness.mjs';

const manifest = JSON.parse(readFileSync(new URL('../../art/manifest.json', import.meta.url), 'utf8'));
const OVERLAYS = { 'rest-nook': '.life-nook', 'rest-nook-lit': '.life-nook-lit', notebook: '.life-notebook', 'water-cup': '.life-cup' };

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

describe('home scene overlays', () => {
  it('places every overlay at its box in the frame', async () => {
    const NOON = local(2026, 12, 14, 12, 0);
    const s = snapshot(NOON);
    const { page, context } = await openPage(h, { fixture: { snapshot: s }, clock: s.now, storage: { 'tide:firstSceneHint': 'dismissed' } });
    await page.locator('.scene-root').waitFor();
    for (const [width, height] of [[1200, 800], [961, 641], [1440, 900], [800, 1000]]) {
      await page.setViewportSize({ width, height });
      const frame = await page.locator('.life-day').boundingBox();
      for (const [stem, selector] of Object.entries(OVERLAYS)) {
        const entry = manifest.assets.find((a) => a.stem === stem);
        const [x, y, w, h2] = entry.box;
        assert.deepEqual([entry.width, entry.height], [w, h2], stem);
        const at = await page.locator(selector).boundingBox();
        const want = {
          x: frame.x + (x / 1536) * frame.width,
          y: frame.y + (y / 1024) * frame.height,
          width: (w / 1536) * frame.width,
          height: (h2 / 1024) * frame.height,
        };
        for (const k of ['x', 'y', 'width', 'height']) {
          assert.ok(Math.abs(at[k] - want[k]) < 0.5, `${stem} ${k} at ${width}×${height}: ${at[k]} against ${want[k]}`);
        }
      }
    }
    await context.close();
  });

  it('keeps an otter on the mat when its loop cannot be drawn', async () => {
    const NOON = local(2026, 12, 14, 12, 0);
    const s = snapshot(NOON);
    const { page, context } = await openPage(h, { fixture: { snapshot: s }, clock: s.now, storage: { 'tide:firstSceneHint': 'dismissed' } });
    // Every loop fails to load: the first picture (the page is loaded again with the loops
    // refused), and the loop asked for after a rest.
    await page.locator('.scene-root').waitFor();
    await page.route(/-strip-[A-Za-z0-9_-]{8}\.webp$/, (route) => route.abort());
    await page.reload();
    await page.locator('.scene-root').waitFor();
    const drawn = () =>
      page.waitForFunction(() => {
        const img = document.querySelector('.scene-otter-img:not(.is-leaving)');
        return !!img && /otter-[a-z-]+-[A-Za-z0-9_-]{8}\.png$/.test(img.getAttribute('src') ?? '') && img.complete && img.naturalWidth > 0;
      });
    await drawn();
    for (const activity of ['idle', 'active']) {
      await page.evaluate((n) => window.__tideMock.setSnapshot(n), { ...s, now: s.now + 1000, activity, runtime: { ...s.runtime, activity } });
      await page.locator(activity === 'idle' ? '.scene-stage.is-resting' : '.scene-stage:not(.is-resting)').waitFor();
      await drawn();
    }
    await context.close();
  });

  it('draws the night layers at night and leaves them out by day', async () => {
    for (const [hour, shown] of [[12, 'hidden'], [22, 'visible']]) {
      const s = snapshot(local(2026, 12, 14, hour, 0));
      const { page, context } = await openPage(h, { fixture: { snapshot: s }, clock: s.now, storage: { 'tide:firstSceneHint': 'dismissed' } });
      await page.locator('.scene-root').waitFor();
      await page.clock.runFor(2_000);
      // The layers fade in on real time: read them at the end of their fades.
      await eventually(async () => {
        await finishAnimations(page);
        for (const selector of ['.life-night', '.life-nook-lit', '.life-halo']) {
          const style = await page.locator(selector).evaluate((el) => [getComputedStyle(el).visibility, Number(getComputedStyle(el).opacity)]);
          assert.equal(style[0], shown, `${selector} at ${hour}:00`);
          assert.ok(shown === 'hidden' || style[1] > 0.5, `${selector} at ${hour}:00: opacity ${style[1]}`);
        }
      });
      await context.close();
    }
  });
});
