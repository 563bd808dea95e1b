// Screenshots of the cloud bubble's main states in mock mode, for a look at the art and
// layout: node scripts/cloud-shots.mjs [out-dir] (default test-results/cloud).
import { mkdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { local, openPage, snapshot, startHarness } from '../tests/e2e/harness.mjs';

const out = process.argv[2] ?? 'test-results/cloud';
mkdirSync(out, { recursive: true });
execFileSync('node', ['scripts/ensure-build.mjs'], { stdio: 'inherit' });

const NOW = local(2026, 12, 14, 15, 0);
const water = { id: 'p1', kinds: ['due'], types: ['water'], recommended: 'water' };
const states = {
  water: { prompt: water, cloud: { active: true } },
  gaze: { prompt: { id: 'p2', kinds: ['due'], types: ['eyes'], recommended: 'eyes', timingCue: 'cpu_gap' }, cloud: { active: true, position: 'bottomLeft' } },
  guide: { guide: { id: 'g', type: 'movement', step: 'running', endsAt: NOW + 7000, durationMs: 20_000 }, cloud: { active: true } },
  away: { away: { start: NOW - 1_800_000, end: NOW, asked: true, inferredEventId: 'evt_away_1' }, cloud: { active: true } },
  night: { prompt: water, cloud: { active: true }, settings: { desktop: { theme: 'night' } } },
};

const h = await startHarness();
try {
  for (const [name, over] of Object.entries(states)) {
    const fixture = { snapshot: snapshot(NOW, over), replies: { confirm_care: snapshot(NOW, { water: { todayMl: 1850 }, travel: { todayVitality: 13 } }) } };
    const { page, context } = await openPage(h, { hash: 'cloud', clock: NOW, fixture, viewport: { width: 360, height: 260 } });
    for (let i = 0; i < 50 && !(await page.locator('.c-bubble.bubble-in').count()); i++) {
      await page.clock.runFor(100);
      await page.waitForTimeout(10);
    }
    await page.clock.runFor(500);
    await page.waitForTimeout(200);
    await page.screenshot({ path: `${out}/${name}.png`, omitBackground: true });
    if (name === 'water') {
      await page.getByRole('button', { name: '咕咚，我喝了水' }).click();
      await page.getByText('咕咚 · 已记下 250 mL').waitFor();
      await page.clock.runFor(3000);
      await page.waitForTimeout(300);
      await page.screenshot({ path: `${out}/confirmed.png`, omitBackground: true });
    }
    await context.close();
  }
} finally {
  await h.close();
}
console.log(`screenshots in ${out}`);
