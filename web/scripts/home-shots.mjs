// Screenshots of the home scene's main states in mock mode, for a look at the art and
// layout: node scripts/home-shots.mjs [out-dir] (default test-results/home).
import { mkdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { local, openPage, snapshot, startHarness } from '../tests/e2e/harness.mjs';

const out = process.argv[2] ?? 'test-results/home';
mkdirSync(out, { recursive: true });
execFileSync('node', ['scripts/ensure-build.mjs'], { stdio: 'inherit' });

const NOW = local(2026, 12, 14, 12, 0);
const states = {
  noon: {},
  night: { now: local(2026, 12, 14, 22, 0), settings: { desktop: { theme: 'night' } } },
  guide: { guide: { id: 'g', type: 'eyes', step: 'running', endsAt: NOW + 7000, durationMs: 20_000 } },
  away: { away: { start: NOW - 1_800_000, end: NOW, asked: true, inferredEventId: 'evt_away_1' } },
};
const dialogs = { cup: '喝杯水', eyes: '看向远处', move: '活动一下' };

const h = await startHarness();
try {
  for (const [name, over] of Object.entries(states)) {
    const s = snapshot(over.now ?? NOW, over);
    const { page, context } = await openPage(h, { fixture: { snapshot: s }, clock: s.now, storage: { 'tide:firstSceneHint': 'dismissed' } });
    await page.locator('.scene-root').waitFor();
    await page.clock.runFor(1000);
    await page.waitForTimeout(400);
    await page.screenshot({ path: `${out}/${name}.png` });
    if (name === 'noon') {
      for (const [d, label] of Object.entries(dialogs)) {
        await page.getByRole('button', { name: label }).click();
        await page.waitForTimeout(200);
        await page.screenshot({ path: `${out}/dialog-${d}.png` });
        await page.keyboard.press('Escape');
      }
    }
    await context.close();
  }
} finally {
  await h.close();
}
console.log(`screenshots in ${out}`);
