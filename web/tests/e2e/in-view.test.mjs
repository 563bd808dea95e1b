// What a user must see without looking for it, at the main window's real sizes (1200 × 800,
// and 1020 × 680 on a 1280 × 720 screen) and at every text size the settings offer, on
// snapshots the harness made: the celebration of a goal ticked in the diary book, the field
// that enables the greyed 确认删除, the intervals on the onboarding's second step, and the
// guide bubble's buttons in the cloud's window at the frame the host gives it.
//
// "In view": inside the window with nothing scrolled, and the element is what the pointer
// meets at its middle.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { finishAnimations, openPage, startHarnessWith, stepUntil } from './harness.mjs';
import { receiptFixtures } from './receipt-fixtures.mjs';
import { diaryWeek, harnessPath } from './diary-fixtures.mjs';
import { FIXTURE_NOW } from './fixtures.mjs';
import { runSession } from '../../scripts/harness-fixtures.mjs';

const bin = harnessPath();
if (!bin) console.error('[tide] in-view end-to-end tests skipped: no tide-harness built (scripts/build)');

const SIZES = [
  { width: 1200, height: 800 },
  { width: 1020, height: 680 },
];
const SCALES = [100, 125, 150, 200];
const CASES = SIZES.flatMap((size) => SCALES.map((scale) => ({ size, scale })));

const withScale = (s, scale) => ({ ...s, settings: { ...s.settings, access: { ...s.settings.access, fontScale: scale } } });

/**
 * Where an element stands: inside the window or not, whether the pointer meets it at its
 * middle, and whether anything around it is scrolled. `pointer`: look it up as if it took
 * the pointer (a layer that lets clicks through to what lies under it).
 */
function seen(locator, { pointer = false } = {}) {
  return locator.evaluate((el, pointer) => {
    const r = el.getBoundingClientRect();
    const before = el.style.pointerEvents;
    if (pointer) el.style.pointerEvents = 'auto';
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    el.style.pointerEvents = before;
    let scrolled = window.scrollY !== 0 || window.scrollX !== 0;
    for (let n = el.parentElement; n; n = n.parentElement) scrolled ||= n.scrollTop !== 0 || n.scrollLeft !== 0;
    return {
      box: [r.left, r.top, r.right, r.bottom].map(Math.round),
      inside: r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight,
      hit: el.contains(hit),
      scrolled,
    };
  }, pointer);
}

function assertInView(s, where) {
  assert.ok(s.inside && s.hit && !s.scrolled, `${where}: ${JSON.stringify(s)}`);
}

describe('in view at the real window sizes and text sizes', { skip: !bin }, () => {
  let h;
  let fx;
  before(async () => {
    [h, fx] = await startHarnessWith(receiptFixtures());
    fx.week = diaryWeek(bin);
    fx.cloud = await cloudFixtures();
  });
  after(async () => {
    await h?.close();
  });

  it('celebrates a goal ticked in the open diary book above the book, with what it earned', async () => {
    const week = fx.week;
    const gain = week.ticked.totals.energy - week.snapshot.totals.energy;
    assert.ok(gain > 0, `the tick earns vitality: ${gain}`);
    const { page, context } = await openPage(h, {
      clock: week.now,
      fixture: { snapshot: week.snapshot, replies: { weekly_review: week.review, goal_done: week.ticked }, pendingRoute: { page: 'life', param: 'book:review' } },
    });
    const book = page.getByRole('dialog', { name: '共用小册' });
    const goal = book.getByRole('region', { name: '还留着的' }).getByRole('checkbox', { name: '整理书桌' });
    await goal.waitFor();
    for (const { size, scale } of CASES) {
      await page.setViewportSize(size);
      await page.evaluate((s) => window.__tideMock.setSnapshot(s), withScale(week.snapshot, scale));
      // The goal stays open in the snapshot the page has, so it is ticked afresh each time.
      const ticks = (await page.evaluate(() => window.__tideMock.calls.filter((c) => c.cmd === 'goal_done').length)) + 1;
      await goal.click();
      await page.waitForFunction((n) => window.__tideMock.calls.filter((c) => c.cmd === 'goal_done').length === n, ticks);
      const banner = page.locator('.bb-banner');
      await banner.getByText('小事做到啦').waitFor();
      await finishAnimations(page);
      assert.equal(await banner.locator('.bb-delta').textContent(), `+${gain} 活力`);
      assertInView(await seen(banner, { pointer: true }), `the celebration at ${size.width}×${size.height}, ${scale} %`);
    }
    await context.close();
  });

  it('keeps the field that enables 确认删除 in view while the button is greyed, at the text size', async () => {
    const { page, context } = await openPage(h, {
      clock: fx.trips.now,
      fixture: { snapshot: fx.trips, pendingRoute: { page: 'settings', param: 'data' } },
      storage: { 'tide:firstSceneHint': 'dismissed' },
    });
    await page.getByRole('button', { name: '删除本地数据' }).click();
    const dialog = page.getByRole('dialog', { name: '删除本地数据' });
    const confirm = dialog.getByRole('button', { name: '确认删除' });
    const field = dialog.getByPlaceholder('输入删除');
    for (const { size, scale } of CASES) {
      const where = `${size.width}×${size.height}, ${scale} %`;
      await page.setViewportSize(size);
      await page.evaluate((s) => window.__tideMock.setSnapshot(s), withScale(fx.trips, scale));
      await finishAnimations(page);
      assert.equal(await confirm.isDisabled(), true, where);
      assertInView(await seen(field), `the field at ${where}`);
      const px = await field.evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
      assert.ok(px >= 13 * (scale / 100), `the field's text at ${where}: ${px} px`);
    }
    await field.fill('删除');
    assert.equal(await confirm.isEnabled(), true);
    await context.close();
  });

  it('shows the water, eyes and movement intervals on the onboarding\'s second step', async () => {
    const fresh = fx.fresh.snapshot;
    const { page, context } = await openPage(h, { clock: fresh.now, fixture: { snapshot: fresh }, storage: { 'tide:onboardingStep': '1' } });
    const card = page.getByRole('region', { name: '设置提醒节奏与启动方式' });
    await card.waitFor();
    for (const { size, scale } of CASES) {
      await page.setViewportSize(size);
      await page.evaluate((s) => window.__tideMock.setSnapshot(s), withScale(fresh, scale));
      await finishAnimations(page);
      for (const name of ['喝水', '远眺', '活动']) {
        assertInView(await seen(card.getByRole('group', { name: `${name}提醒间隔` })), `${name} at ${size.width}×${size.height}, ${scale} %`);
      }
    }
    await context.close();
  });

  it('fits the cloud\'s bubble and its buttons in the window the host gives it, at every text size', async () => {
    for (const [scale, { frame, guide, away }] of Object.entries(fx.cloud)) {
      const where = (what) => `${what} at ${scale} % in ${frame.width}×${frame.height}`;
      const check = async (page, names, what) => {
        for (const name of names) await page.getByRole('button', { name, exact: true }).waitFor();
        await finishAnimations(page);
        const sizes = await page.locator('.c-bubble').evaluate((b) => ({ scroll: b.scrollHeight, client: b.clientHeight }));
        assert.ok(sizes.scroll <= sizes.client, `${where(what)}, the bubble scrolls: ${JSON.stringify(sizes)}`);
        for (const name of names) assertInView(await seen(page.getByRole('button', { name, exact: true })), where(name));
      };
      const open = async (snapshot) => {
        const o = await openPage(h, { hash: 'cloud', clock: snapshot.now, fixture: { snapshot }, viewport: { width: frame.width, height: frame.height } });
        await stepUntil(o.page, async () => (await o.page.locator('.c-bubble.bubble-in').count()) > 0, { budget: 5000, what: 'the bubble' });
        return o;
      };
      // A running guide, then the same guide finished.
      const g = await open(guide);
      await check(g.page, ['我已经做了', '先收起，后台计时'], 'the running guide');
      await g.page.clock.runFor(guide.guide.endsAt - guide.now + 500);
      await check(g.page, ['记下这次远眺', '这次没做'], 'the finished guide');
      await g.context.close();
      // The question after a break, the bubble with the most words.
      const a = await open(away);
      await check(a.page, ['💧 喝了水', '🌿 走动了一下', '✨ 只是离开电脑', '都做了'], 'the question after a break');
      await a.context.close();
    }
  });
});

/**
 * Per text size: the frame the host gives the cloud, a snapshot with a running eyes guide
 * and one with the question the cloud asks after a break.
 */
async function cloudFixtures() {
  const cmd = (name, args = {}) => ({ cmd: name, args });
  const start = [{ now: FIXTURE_NOW }, cmd('complete_onboarding'), { tick: 2 }];
  const settings = (await runSession([...start, cmd('get_snapshot')])).at(-1).reply.settings;
  const out = {};
  for (const scale of SCALES) {
    const answers = await runSession(
      [
        ...start,
        cmd('save_settings', { settings: withScale({ settings }, scale).settings }),
        cmd('start_guide', { careType: 'eyes', suggestion: null }),
        cmd('get_snapshot'),
        cmd('cancel_guide'),
        cmd('start_away', {}),
        { advance: 30 * 60_000 },
        cmd('finish_away'),
        cmd('get_snapshot'),
      ],
      { flags: ['--shell'] },
    );
    const replies = answers.filter((a) => 'reply' in a).map((a) => a.reply);
    const frames = answers.filter((a) => a.shell?.op === 'set_window_frame' && a.shell.label === 'cloud').map((a) => a.shell.frame);
    const [guide, away] = [replies.at(-5), replies.at(-1)];
    const sized = frames.length && frames.every((f) => f.width === frames[0].width && f.height === frames[0].height);
    if (!sized || guide?.guide?.step !== 'running' || !away?.away?.asked) throw new Error(`no cloud at ${scale} %: ${JSON.stringify(answers).slice(-600)}`);
    out[scale] = { frame: frames[0], guide, away };
  }
  return out;
}
