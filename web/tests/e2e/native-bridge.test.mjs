import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, local, openPage, snapshot, startHarness } from './harness.mjs';
import { startServer } from '../../scripts/serve.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const NOON = local(2026, 12, 14, 12, 0);

// A stand-in for the shell's injected IPC: replies from a table, events delivered in the
// shell's envelope {event, payload}.
function fakeShell({ snap, failListen = false }) {
  const calls = [];
  const listeners = new Map();
  window.__shellCalls = calls;
  window.__shellDeliver = (event, payload) => {
    for (const cb of listeners.get(event) ?? []) cb({ event, payload });
  };
  window.__TIDE_IPC__ = Object.freeze({
    invoke(command, args) {
      calls.push({ command, args });
      if (command === 'get_snapshot') return Promise.resolve(snap);
      if (command === 'take_pending_route') return Promise.resolve({ page: 'growth', param: null });
      if (command === 'import_preview') return Promise.reject(['备份格式不对', '版本太新']);
      return Promise.resolve(null);
    },
    listen(event, cb) {
      if (failListen) return Promise.reject('events unavailable');
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(cb);
      return Promise.resolve(() => listeners.get(event).delete(cb));
    },
  });
}

describe('native bridge over the injected IPC', () => {
  it('runs the start order and takes events in the shell envelopes', async () => {
    const { page, context, errors } = await openPage(h, { query: '', init: [fakeShell, { snap: snapshot(NOON) }] });
    await page.locator('.scene-root').waitFor();
    const shellCmds = ['get_snapshot', 'update_peek', 'take_pending_route'];
    const cmds = await page.evaluate(() => window.__shellCalls.map((c) => c.command));
    assert.deepEqual(cmds.filter((c) => shellCmds.includes(c)), shellCmds);
    await page.waitForFunction(() => localStorage.getItem('tide:lastRoute') === JSON.stringify({ page: 'life', param: 'book:growth' }));

    await page.evaluate((s) => window.__shellDeliver('tide://snapshot', s), snapshot(NOON, { settings: { access: { fontScale: 150 } } }));
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue('--font-scale') === '1.5');
    // Then only the blocks that changed, merged into the snapshot sent last; a patch for
    // another snapshot is dropped.
    const held = snapshot(NOON, { version: 7, settings: { access: { fontScale: 150 } } });
    await page.evaluate((s) => window.__shellDeliver('tide://snapshot', s), held);
    const settings = { ...held.settings, access: { ...held.settings.access, fontScale: 120 } };
    await page.evaluate((p) => window.__shellDeliver('tide://snapshot-patch', p), { base: 6, blocks: { version: 8, settings: { ...settings, access: { fontScale: 200 } } } });
    await page.evaluate((p) => window.__shellDeliver('tide://snapshot-patch', p), { base: 7, blocks: { version: 8, settings } });
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue('--font-scale') === '1.2');
    await page.evaluate(() => window.__shellDeliver('tide://navigate', { page: 'settings', param: null }));
    await page.getByRole('dialog', { name: '小册或管理工具' }).waitFor();

    assert.deepEqual(errors, []);
    await context.close();
  });

  it('reports a missing shell on the boot error screen', async () => {
    const { page, context } = await openPage(h, { query: '' });
    await page.getByText(/^初始化失败：/).waitFor();
    assert.equal(await page.getByText('初始化失败：原生接口不可用').count(), 1);
    await context.close();
  });
});

describe('native bridge without events', () => {
  it('polls get_snapshot when the shell cannot deliver events', async () => {
    const { page, context } = await openPage(h, { query: '', clock: NOON, init: [fakeShell, { snap: snapshot(NOON), failListen: true }] });
    await page.locator('.scene-root').waitFor();
    await page.clock.runFor(4000);
    await eventually(async () => {
      const gets = await page.evaluate(() => window.__shellCalls.filter((c) => c.command === 'get_snapshot').length);
      assert.equal(gets, 3);
    });
    await context.close();
  });
});

describe('page location', () => {
  it('works from any base URL', async () => {
    const server = await startServer(new URL('../../dist-e2e', import.meta.url).pathname, '/some/deeper/place/');
    try {
      const { page, context, errors } = await openPage({ ...h, server }, { path: '/some/deeper/place/index.html', fixture: { snapshot: snapshot(NOON) } });
      await page.locator('.scene-root').waitFor();
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).fontSize), '15px');
      assert.deepEqual(errors, []);
      await context.close();
    } finally {
      await server.close();
    }
  });
});
