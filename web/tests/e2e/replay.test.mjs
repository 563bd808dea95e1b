// The settings page's save_settings payloads, taken from its calls in mock mode and
// replayed through `tide-harness run` against a data folder in the state the fixture
// snapshot came from: the native side stores a clean payload (keeping the stored API key
// behind the mask) and refuses one without weekdays, storing nothing.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { local, openPage, startHarness } from './harness.mjs';
import { FIXTURE_KEY as KEY, FIXTURE_NOW, SETTLED, settingsSnapshots } from './fixtures.mjs';
import { harnessPath } from '../../scripts/harness-fixtures.mjs';

let KEYED;

let h;
let dir;
before(async () => {
  h = await startHarness();
  ({ keyed: KEYED } = await settingsSnapshots());
  dir = mkdtempSync(join(tmpdir(), 'tide-replay-'));
});
after(async () => {
  await h?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

function session(lines) {
  const input = [{ now: FIXTURE_NOW }, ...lines].map((l) => JSON.stringify(l)).join('\n') + '\n';
  const out = execFileSync(harnessPath(), ['run', dir], { input, env: { ...process.env, TZ: 'Asia/Shanghai', TIDE_WELL_TELEMETRY: '0' } });
  return out.toString().trim().split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

async function payloadFrom(section, edit) {
  const { page, context, calls } = await openPage(h, {
    clock: local(2026, 12, 14, 15, 0),
    fixture: { snapshot: KEYED, replies: { save_settings: [] }, pendingRoute: { page: 'settings', param: section } },
  });
  await page.getByRole('navigation', { name: '设置分类' }).waitFor();
  await edit(page);
  await page.getByRole('button', { name: '保存设置' }).click();
  await page.waitForFunction(() => window.__tideMock.calls.some((c) => c.cmd === 'save_settings'));
  const payload = (await calls()).find((c) => c.cmd === 'save_settings').args;
  await context.close();
  return payload;
}

describe('save_settings payloads replayed through the harness', () => {
  it('stores a clean payload with the key kept, and refuses one without weekdays', async () => {
    // The folder as the fixture script left it: onboarding done, a key stored.
    const first = session([...SETTLED.slice(1), { cmd: 'get_snapshot', args: {} }]);
    const settings = structuredClone(first.at(-1).reply.settings);
    settings.ai = { ...settings.ai, enabled: true, provider: 'openaiCompatible', apiKey: KEY };
    assert.deepEqual(session([{ cmd: 'save_settings', args: { settings } }])[0], { reply: [] });

    const clean = await payloadFrom('reminders', (page) => page.getByRole('group', { name: '喝水提醒间隔' }).getByRole('button', { name: '45 分' }).click());
    assert.equal(clean.settings.ai.apiKey, '\u2022'.repeat(8));
    assert.deepEqual(session([{ cmd: 'save_settings', args: clean }])[0], { reply: [] });
    const stored = JSON.parse(readFileSync(join(dir, 'tide-well.json'), 'utf8'));
    assert.equal(stored.settings.care.water.intervalMin, 45);
    assert.equal(stored.settings.ai.apiKey, KEY);

    const noDays = await payloadFrom('work', async (page) => {
      for (const label of ['周一', '周二', '周三', '周四', '周五', '周六', '周日']) await page.getByRole('group', { name: '工作日' }).getByLabel(label).uncheck();
    });
    assert.deepEqual(noDays.settings.work.days, []);
    const before = readFileSync(join(dir, 'tide-well.json'), 'utf8');
    assert.deepEqual(session([{ cmd: 'save_settings', args: noDays }])[0], { reply: [{ path: 'work.days', message: '至少选择一个工作日' }] });
    assert.equal(readFileSync(join(dir, 'tide-well.json'), 'utf8'), before);
  });
});
