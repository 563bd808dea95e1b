// The home scene in mock mode. Most fixtures are real snapshots taken from the harness
// when the tests start (scripts/harness-fixtures.mjs); a few are those with fields changed.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, local, openPage, startHarnessWith, stepUntil, watchRenders } from './harness.mjs';
import { harnessFixtures } from '../../scripts/harness-fixtures.mjs';

let h;
let fx;
const NOON = local(2026, 12, 14, 12, 0);
before(async () => {
  [h, fx] = await startHarnessWith(harnessFixtures(NOON));
});
after(async () => {
  await h?.close();
});

const TITLES = { read: '正捧着书陪你', gaze: '盯着小蝴蝶发呆', idle: '乖乖在垫子上陪你', nap: '蜷着尾巴打个小盹' };
const HINT_DONE = { 'tide:firstSceneHint': 'dismissed' };
const clone = (v) => structuredClone(v);

async function open(snapshot, { replies, storage = HINT_DONE, clock = snapshot.now, ...rest } = {}) {
  const p = await openPage(h, { fixture: { snapshot, replies }, clock, storage, ...rest });
  await p.page.locator('.scene-root').waitFor();
  return p;
}
const cmds = async (p, name) => (await p.calls()).filter((c) => !name || c.cmd === name);
const bubble = (page) => page.locator('.scene-status');

describe('home scene', () => {
  it('shows the line and pose of the day and sends no command per snapshot', async () => {
    const s = fx.homeNoon;
    assert.equal(s.onboardingDone, true);
    const activity = ['read', 'gaze', 'idle', 'nap'].includes(s.pet?.life?.activity) ? s.pet.life.activity : 'gaze';
    const p = await open(s);
    const { page } = p;
    await page.locator(`.scene-otter[data-pose="${activity}"]`).waitFor();
    assert.match(await bubble(page).textContent(), new RegExp(`${s.settings.nickname} · ${TITLES[activity]}`));
    assert.equal(await page.getByRole('button', { name: `记录喝水，按我的杯子 ${s.settings.care.water.cupMl} 毫升` }).count(), 1);

    const before = (await cmds(p)).length;
    for (let i = 1; i <= 20; i++) {
      await page.evaluate((n) => window.__tideMock.setSnapshot(n), { ...clone(s), now: s.now + i * 1000 });
    }
    await page.clock.runFor(1000);
    await page.waitForTimeout(100);
    const after = await cmds(p);
    assert.deepEqual(after.slice(before).map((c) => c.cmd), []);
    // The weather was asked once, on mount.
    assert.equal(after.filter((c) => c.cmd === 'get_local_weather').length, 1);
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });

  it('records the cup with the flash, celebration and drink reaction, and undoes it', async () => {
    const s = fx.homeNoon;
    const reply = fx.afterWater;
    const p = await open(s, { replies: { confirm_care: reply } });
    const { page } = p;
    await page.getByRole('button', { name: '喝杯水' }).click();
    const dialog = page.getByRole('dialog', { name: '杯旁邀请' });
    await dialog.waitFor();
    await page.clock.runFor(50);
    await eventually(async () => assert.equal(await page.evaluate(() => document.activeElement?.textContent), '咕咚，我喝了'));
    await dialog.getByRole('button', { name: '500 ml' }).click();
    await dialog.getByRole('button', { name: '咕咚，我喝了' }).click();
    await bubble(page).getByText('咕咚咕咚…帮你记下这杯 500 ml 的水啦，我也跟着喝了一口！').waitFor();
    const [sent] = await cmds(p, 'confirm_care');
    assert.deepEqual({ ...sent.args, operationId: undefined }, { types: ['water'], amountMl: 500, operationId: undefined });
    assert.match(sent.args.operationId, /^scene-\d+-[0-9a-z]+$/);

    const delta = Math.max(0, reply.travel.todayVitality - s.travel.todayVitality);
    const banner = page.locator('.bb-banner');
    assert.match(await banner.textContent(), /\+500 mL 温水入账/);
    assert.match(await banner.textContent(), new RegExp(`今日喝水 ${reply.water.todayMl} / ${reply.water.goalMl} mL`));
    assert.equal(await banner.getByText(`+${delta} 活力`).count(), delta > 0 ? 1 : 0);
    assert.equal(await page.locator('.scene-stage.is-relief-water').count(), 1);
    await page.locator('.scene-otter[data-pose="drink"]').waitFor();
    assert.equal(await page.locator('.life-cup').evaluate((el) => getComputedStyle(el).visibility), 'hidden');

    // The undo refusal is a toast; the flash keeps its undo.
    await page.evaluate(() => window.__tideMock.setReply('undo_last', { error: '撤销已过期，请在记录详情中更正' }));
    await bubble(page).getByRole('button', { name: '记错了？撤回' }).click();
    await page.locator('.toast-error').getByText('撤销已过期，请在记录详情中更正').waitFor();
    await page.evaluate((r) => window.__tideMock.setReply('undo_last', r), reply);
    await bubble(page).getByRole('button', { name: '记错了？撤回' }).click();
    await bubble(page).getByText('没问题，刚才那条记录我帮你轻轻擦掉啦～').waitFor();
    const undos = await cmds(p, 'undo_last');
    assert.deepEqual(undos.map((c) => c.args), [{ eventId: reply.undo.eventId }, { eventId: reply.undo.eventId }]);
    assert.equal(await bubble(page).getByRole('button', { name: '记错了？撤回' }).count(), 0);
    await page.clock.runFor(2300);
    await eventually(async () => assert.equal(await bubble(page).getByText('没问题').count(), 0));
    // Celebration and reaction are over after their times.
    await page.clock.runFor(6000);
    await eventually(async () => {
      assert.equal(await page.locator('.bb-banner').count(), 0);
      assert.equal(await page.locator('.scene-otter[data-pose="drink"]').count(), 0);
    });
    await p.context.close();
  });

  it('plays each benefit sticker from its first frame, frame for frame as the engine decodes the file', async () => {
    const p = await open(fx.homeNoon, { replies: { confirm_care: fx.afterWater } });
    const { page } = p;
    const files = {};
    const onRequest = (r) => {
      const m = /\/benefit-(\w+)-[\w-]{8}\.webp$/.exec(r.url());
      if (m) files[m[1]] = r.url();
    };
    page.on('request', onRequest);
    // How far the sticker's canvas is from the engine's own decode of frame i of the animated
    // file: the largest difference of a pixel, as it is drawn (colour times alpha), out of 255.
    // Blending rounds a little differently (up to 5 in a few pixels); a wrong frame is far off.
    const differing = (kind, i) =>
      page.evaluate(
        async ({ kind, i, url }) => {
          const canvas = document.querySelector(`.bb-banner canvas.bb-sticker-${kind}`);
          if (!canvas || canvas.width !== 260) return -1;
          const b = canvas.getContext('2d').getImageData(0, 0, 260, 260).data;
          // The canvas has its size before its frames are decoded: clear, it shows none yet.
          if (!b.some((v, k) => k % 4 === 3 && v)) return -1;
          window.__decoders ??= {};
          window.__decoders[kind] ??= new ImageDecoder({ data: await (await fetch(url)).arrayBuffer(), type: 'image/webp' });
          const { image } = await window.__decoders[kind].decode({ frameIndex: i });
          const ref = new OffscreenCanvas(260, 260).getContext('2d');
          ref.drawImage(image, 0, 0);
          image.close();
          const a = ref.getImageData(0, 0, 260, 260).data;
          let worst = 0;
          for (let k = 0; k < a.length; k += 4) {
            const off = (c) => Math.abs((a[k + c] * a[k + 3] - b[k + c] * b[k + 3]) / 255);
            worst = Math.max(worst, Math.abs(a[k + 3] - b[k + 3]), off(0), off(1), off(2));
          }
          return worst;
        },
        { kind, i, url: files[kind] },
      );
    const near = (d) => d >= 0 && d <= 6;
    const confirm = async (open, done, kind) => {
      await page.getByRole('button', { name: open }).click();
      await page.getByRole('button', { name: done }).click();
      await eventually(async () => assert.notEqual(await differing(kind, 0), -1));
    };

    await confirm('喝杯水', '咕咚，我喝了', 'water');
    // A whole loop of 16 frames of 100 ms, and the first frame again.
    for (let i = 0; i <= 16; i++) {
      assert.ok(near(await differing('water', i % 16)), `frame ${i}`);
      await page.clock.runFor(100);
    }
    await page.clock.runFor(350);
    // Every later sticker starts over, of another kind or of the same.
    for (const [open, done, kind] of [['看向远处', '刚望过', 'eyes'], ['喝杯水', '咕咚，我喝了', 'water']]) {
      await confirm(open, done, kind);
      assert.ok(near(await differing(kind, 0)), kind);
      assert.ok((await differing(kind, 1)) > 20, kind);
      await page.clock.runFor(100);
      assert.ok(near(await differing(kind, 1)), kind);
      await page.clock.runFor(250);
    }
    page.off('request', onRequest);
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });

  it('refuses a custom amount out of range and shows native refusals unchanged', async () => {
    const p = await open(fx.homeNoon, { replies: { confirm_care: { error: '单次水量需在 1—2000 毫升之间' } } });
    const { page } = p;
    await page.getByRole('button', { name: /记录喝水/ }).click();
    const dialog = page.getByRole('dialog', { name: '杯旁邀请' });
    await dialog.getByRole('button', { name: '自定义毫升' }).click();
    const input = dialog.getByRole('spinbutton', { name: '本次水量（毫升）' });
    // (An emptied field stands for the cup's own size: it is no refusal.)
    for (const bad of ['30', '2050']) {
      await input.fill(bad);
      await dialog.getByRole('button', { name: '咕咚，我喝了' }).click();
      await dialog.getByRole('alert').getByText('杯量需在 50–2000 毫升之间').waitFor();
    }
    assert.equal((await cmds(p, 'confirm_care')).length, 0);
    await input.fill('400');
    await dialog.getByRole('button', { name: '咕咚，我喝了' }).click();
    await dialog.getByRole('alert').getByText('单次水量需在 1—2000 毫升之间').waitFor();
    assert.deepEqual((await cmds(p, 'confirm_care')).map((c) => c.args.amountMl), [400]);
    // Mark-only sends no amount.
    await page.evaluate((r) => window.__tideMock.setReply('confirm_care', r), fx.afterWater);
    await dialog.getByRole('button', { name: '只记喝过，不算毫升' }).click();
    await dialog.getByRole('button', { name: '咕咚，我喝了' }).click();
    await bubble(page).getByText('记下这次喝水啦，润润嗓子真舒服～').waitFor();
    assert.equal((await cmds(p, 'confirm_care')).at(-1).args.amountMl, null);
    await p.context.close();
  });

  it('keeps the cup pills and the custom field one amount', async () => {
    const s = fx.homeNoon;
    const cup = s.settings.care.water.cupMl;
    // steps: pill N (press it), open (the custom field), type T; want: the field's text
    // after the steps (null: closed), the pressed pill (null: none), the amount sent.
    const cases = [
      { name: 'pill', steps: [['pill', 500]], field: null, pressed: 500, sent: 500 },
      { name: 'field', steps: [['open'], ['type', '300']], field: '300', pressed: null, sent: 300 },
      { name: 'field opens with the pill', steps: [['pill', 350], ['open']], field: '350', pressed: 350, sent: 350 },
      { name: 'typing leaves the pill', steps: [['pill', 350], ['open'], ['type', '300']], field: '300', pressed: null, sent: 300 },
      { name: 'typing a pill presses it', steps: [['open'], ['type', '500']], field: '500', pressed: 500, sent: 500 },
      { name: 'a pill writes the field', steps: [['open'], ['type', '300'], ['pill', 150]], field: '150', pressed: 150, sent: 150 },
      { name: 'the opened field as it came', steps: [['open']], field: String(cup), pressed: cup, sent: cup },
    ];
    for (const c of cases) {
      const p = await open(s, { replies: { confirm_care: fx.afterWater } });
      const { page } = p;
      await page.getByRole('button', { name: /记录喝水/ }).click();
      const dialog = page.getByRole('dialog', { name: '杯旁邀请' });
      await dialog.waitFor();
      const input = dialog.getByRole('spinbutton', { name: '本次水量（毫升）' });
      for (const [op, v] of c.steps) {
        if (op === 'pill') await dialog.getByRole('button', { name: `${v} ml` }).click();
        else if (op === 'open') await dialog.getByRole('button', { name: '自定义毫升' }).click();
        else await input.fill(v);
      }
      assert.equal(c.field === null ? await input.count() : await input.inputValue(), c.field === null ? 0 : c.field, c.name);
      const pressed = await dialog.locator('.scene-cup-pills [aria-pressed="true"]').allTextContents();
      assert.deepEqual(pressed, c.pressed === null ? [] : [`${c.pressed} ml`], c.name);
      await dialog.getByRole('button', { name: '咕咚，我喝了' }).click();
      await bubble(page).getByText(`帮你记下这杯 ${c.sent} ml 的水啦`, { exact: false }).waitFor();
      assert.deepEqual((await cmds(p, 'confirm_care')).map((x) => x.args.amountMl), [c.sent], c.name);
      await p.context.close();
    }
  });

  it('answers and postpones the away question on the scene and on the away page', async () => {
    const s = fx.awayPending;
    assert.equal(s.away.asked, true);
    const p = await open(s, { replies: { resolve_away: fx.afterWater } });
    const { page } = p;
    const card = page.locator('.away-return-scene');
    await card.getByText('你回来啦！刚才不在的 30 分钟里，我去垫子边打了个盹。你刚才是去接水还是走动了一下？').waitFor();
    assert.equal(await bubble(page).count(), 0);
    await page.locator('.scene-otter[data-pose="return"]').waitFor();
    await card.getByRole('button', { name: /喝了水/ }).click();
    await page.evaluate((n) => window.__tideMock.setSnapshot(n), { ...clone(s), away: null });
    await bubble(page).getByText('好嘞！刚才离开时顺便照顾自己的事，我都帮你写进今天的日记里啦～').waitFor();
    const cup = Math.min(800, Math.max(100, Math.round(s.settings.care.water.cupMl || 250)));
    assert.deepEqual((await cmds(p, 'resolve_away')).map((c) => c.args), [
      { eventId: s.away.inferredEventId, confirmed: true, types: ['water'], amountMl: cup },
    ]);
    await page.locator('.scene-otter[data-pose="drink"]').waitFor();

    // Postponed on the scene with Escape.
    await page.evaluate((n) => window.__tideMock.setSnapshot(n), s);
    await card.waitFor();
    await page.keyboard.press('Escape');
    assert.equal((await cmds(p, 'dismiss_away')).length, 1);

    // On the away page: the modal answers Escape once and the sheet closes as well.
    await page.evaluate(() => window.__tideMock.emit('tide://navigate', { page: 'away', param: null }));
    const modal = page.locator('.away-return-backdrop .away-return-card');
    await modal.waitFor();
    assert.equal(await page.locator('.scene-host[inert] .away-return-scene').count(), 1);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.scene-sheet'));
    assert.equal((await cmds(p, 'dismiss_away')).length, 2);
    // "稍后补充" on the page postpones too, without closing it.
    await page.evaluate(() => window.__tideMock.emit('tide://navigate', { page: 'away', param: null }));
    await modal.getByRole('button', { name: '稍后补充' }).click();
    assert.equal((await cmds(p, 'dismiss_away')).length, 3);
    assert.equal(await page.locator('.scene-sheet').count(), 1);
    await p.context.close();
  });

  it('starts and ends an away break on the away page', async () => {
    const s = clone(fx.homeNoon);
    const p = await open(s);
    const { page } = p;
    await page.evaluate(() => window.__tideMock.emit('tide://navigate', { page: 'away', param: null }));
    const sheet = page.getByRole('dialog', { name: '小册或管理工具' });
    await sheet.getByRole('button', { name: '午间，约 30 分钟' }).click();
    await sheet.getByRole('button', { name: '午间，约 30 分钟' }).click();
    await sheet.getByRole('button', { name: '窗边，约 5 分钟' }).click();
    await sheet.getByRole('button', { name: '开始离开休息' }).click();
    assert.deepEqual((await cmds(p, 'start_away')).map((c) => c.args), [{ kind: 'window' }]);
    await page.evaluate((n) => window.__tideMock.setSnapshot(n), { ...s, now: s.now + 95_000, away: { start: s.now, end: null, asked: false, inferredEventId: null, kind: 'noon' } });
    await sheet.getByText('午间中').waitFor();
    assert.equal(await sheet.getByRole('timer', { name: '离开时长' }).textContent(), '1 分钟');
    await page.evaluate(() => window.__tideMock.setReply('finish_away', { error: '当前没有进行中的离开' }));
    await sheet.getByRole('button', { name: '我回来了' }).click();
    await page.locator('.toast-error').getByText('当前没有进行中的离开').waitFor();
    await p.context.close();
  });

  it('counts a guide down and completes it', async () => {
    const s = fx.guideRunning;
    assert.equal(s.guide.step, 'running');
    const total = Math.max(1, Math.round(s.guide.durationMs / 1000));
    const mss = (sec) => `${Math.floor(sec / 60)}:${String(sec % 60).padStart(2, '0')}`;
    const done = { ...clone(s), guide: null, undo: { eventId: 'evt_guide_1' }, travel: { ...s.travel, todayVitality: (s.travel.todayVitality ?? 0) + 2 } };
    const p = await open(s, { replies: { complete_guide: done } });
    const { page } = p;
    await bubble(page).getByText(`“正在陪你远眺（${mss(total)}）…先别看屏幕里的我，安心放松～”`).waitFor();
    await page.locator('.scene-otter[data-pose="gaze"]').waitFor();
    // The scene clock moves every 400 ms while a guide runs.
    await page.clock.runFor(5200);
    await bubble(page).getByText(`（${mss(total - 5)}）`).waitFor();
    await bubble(page).getByRole('button', { name: '远眺计时中，展开' }).click();
    const dialog = page.getByRole('dialog', { name: '看远处' });
    await dialog.getByRole('timer', { name: `远眺倒计时 ${mss(total - 5)}` }).waitFor();
    // A second guide is refused by the native side; its text shows in the card.
    await page.clock.runFor(total * 1000);
    await dialog.getByRole('timer', { name: '远眺时间到' }).waitFor();
    await page.evaluate(() => window.__tideMock.setReply('cancel_guide', { error: '引导已结束' }));
    await dialog.getByRole('button', { name: '打断了' }).click();
    await dialog.getByRole('alert').getByText('引导已结束').waitFor();
    await dialog.getByRole('button', { name: '望过远处啦' }).click();
    await bubble(page).getByText('呼——陪你望了望远处，眼睛舒服多啦！').waitFor();
    assert.match(await page.locator('.bb-banner').textContent(), /远眺引导完成.*\+2 活力/);
    assert.equal((await cmds(p, 'complete_guide')).length, 1);
    await p.context.close();
  });

  it('ticks a running guide in its countdown alone, not in the whole scene', async () => {
    // The scene drawn again every 400 ms while a guide ran grew the page's heap with each
    // guide.
    const s = fx.guideRunning;
    const total = Math.max(1, Math.round(s.guide.durationMs / 1000));
    const mss = (sec) => `${Math.floor(sec / 60)}:${String(sec % 60).padStart(2, '0')}`;
    const p = await open(s, { init: [watchRenders, '.scene-root'] });
    const { page } = p;
    const renders = () => page.evaluate(() => window.__renders);
    await bubble(page).getByText(`（${mss(total)}）`).waitFor();
    await page.clock.runFor(1200);
    assert.ok((await renders()) > 0, 'the watch sees the scene render');
    // The bubble's countdown.
    let before = await renders();
    await page.clock.runFor(4000);
    await bubble(page).getByText(`（${mss(total - 5)}）`).waitFor();
    assert.ok((await renders()) - before <= 1, `the scene rendered ${(await renders()) - before} times in 4 s of a guide`);
    // The card's dial.
    await bubble(page).getByRole('button', { name: '远眺计时中，展开' }).click();
    const dialog = page.getByRole('dialog', { name: '看远处' });
    await dialog.getByRole('timer', { name: `远眺倒计时 ${mss(total - 5)}` }).waitFor();
    before = await renders();
    await page.clock.runFor(4000);
    await dialog.getByRole('timer', { name: `远眺倒计时 ${mss(total - 9)}` }).waitFor();
    assert.ok((await renders()) - before <= 1, `the scene rendered ${(await renders()) - before} times in 4 s of a guide's card`);
    await p.context.close();
  });

  it('runs the quiet fan', async () => {
    const s = fx.quietMeeting;
    assert.equal(s.runtime.meeting, true);
    const p = await open(s);
    const { page } = p;
    const clock = new Date(s.runtime.meetingUntil).toLocaleTimeString('zh-CN', { hour: '2-digit', minute: '2-digit', hour12: false, timeZone: 'Asia/Shanghai' });
    const charm = page.getByRole('button', { name: `当前静默状态：勿扰至 ${clock}，点击管理或恢复` });
    await charm.click();
    const fan = page.getByRole('group', { name: '静默与勿扰控制' });
    assert.deepEqual(await fan.getByRole('button').allTextContents(), ['恢复提醒', '勿扰 1 小时', '勿扰 2 小时', '今天不再提醒', '暂停关怀']);
    // A click inside the fan keeps it, one elsewhere closes it.
    await fan.click({ position: { x: 5, y: 60 } });
    assert.equal(await fan.count(), 1);
    await page.mouse.click(450, 110);
    assert.equal(await fan.count(), 0);
    await charm.click();
    await fan.getByRole('button', { name: '恢复提醒' }).click();
    assert.equal(await fan.count(), 0);
    await bubble(page).getByText('已恢复温和提醒，我继续乖乖守候啦～').waitFor();
    await charm.click();
    await page.evaluate(() => window.__tideMock.setReply('set_paused', { error: '保存失败' }));
    await fan.getByRole('button', { name: '暂停关怀' }).click();
    assert.deepEqual((await cmds(p)).filter((c) => ['clear_quiet_modes', 'set_paused'].includes(c.cmd)).map((c) => [c.cmd, c.args]), [
      ['clear_quiet_modes', {}],
      ['set_paused', { paused: true }],
    ]);
    assert.equal(await page.locator('.toast').count(), 0);
    await p.context.close();
  });

  it('acts on route parameters', async () => {
    const p = await open(fx.homeNoon);
    const { page } = p;
    const nav = (param) => page.evaluate((r) => window.__tideMock.emit('tide://navigate', r), { page: 'life', param });
    await nav('action:eyes');
    await page.getByRole('dialog', { name: '看远处' }).waitFor();
    await page.keyboard.press('Escape');
    await nav('action:movement');
    await page.getByRole('dialog', { name: '活动一下' }).getByText('“把耸起的肩膀慢慢沉下来，轻轻转两圈脖子”').waitFor();
    await page.getByRole('button', { name: '换一个动作' }).click();
    await page.getByText('“后背离开椅背靠垫，挺直腰背深呼吸三次”').waitFor();
    await page.getByRole('button', { name: '刚动完' }).click();
    assert.deepEqual((await cmds(p, 'confirm_care')).at(-1).args.note, '后背离开椅背靠垫，挺直腰背深呼吸三次');
    // The same navigation twice (two trip receipts looked at in a row) opens the book twice.
    for (let i = 0; i < 2; i++) {
      await nav('book:tickets');
      await page.getByRole('dialog', { name: '旅行票册' }).waitFor();
      await page.keyboard.press('Escape');
      await page.getByRole('dialog', { name: '旅行票册' }).waitFor({ state: 'detached' });
    }
    await nav('book:home');
    await page.getByRole('dialog', { name: '共用小册' }).waitFor();
    await page.keyboard.press('Escape');
    await nav('book:unknown');
    await page.waitForTimeout(100);
    assert.equal(await page.locator('[role="dialog"]').count(), 0);
    await nav('action:water');
    await page.getByRole('dialog', { name: '杯旁邀请' }).waitFor();
    await p.context.close();
  });

  it('shows the first hint and runs the tour; junk in storage gives the defaults', async () => {
    const p = await open(fx.homeNoon, { storage: { 'tide:firstSceneHint': 'later', 'tide:homeAmbience': '{"kind":"sea","enabled":true}', 'tide:restPrefs': '{oops' } });
    const { page } = p;
    await bubble(page).getByText(/刚坐下开忙吗/).waitFor();
    assert.equal(await page.getByRole('button', { name: '打开场景白噪音' }).textContent(), '🔈自然声');
    await page.getByText('“累了就先别管工作啦，提灯点好啦，进来坐坐吧～”').waitFor();
    await bubble(page).getByRole('button', { name: '4 步认识小家 →' }).click();
    const tour = page.getByRole('dialog', { name: '小家新手导览' });
    for (const [i, title] of ['1/4 · 桌边喝水、远眺与活动', '2/4 · 日记本、七日小记与旅行', '3/4 · 暖屋 2.0：随时歇一会'].entries()) {
      await tour.getByText(title).waitFor();
      // The title's own count, then the card's counter beside it.
      assert.deepEqual((await tour.innerText()).match(/\d\s*\/\s*4/g), [`${i + 1}/4`, `${i + 1} / 4`]);
      await tour.getByRole('button', { name: '下一步' }).click();
    }
    assert.equal(await page.locator('.scene-settings.is-tour-ring').count(), 1);
    await page.keyboard.press('Escape');
    assert.equal(await tour.count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('tide:firstSceneHint')), 'later');
    await bubble(page).getByRole('button', { name: '4 步认识小家 →' }).click();
    for (let i = 0; i < 3; i++) await tour.getByRole('button', { name: '下一步' }).click();
    await tour.getByRole('button', { name: '完成导览' }).click();
    assert.equal(await page.evaluate(() => localStorage.getItem('tide:firstSceneHint')), 'dismissed');
    await p.context.close();
  });

  it('applies a quick capture in order and retries without recording twice', async () => {
    const s = clone(fx.homeNoon);
    s.ai = { ...s.ai, ready: true };
    s.settings.ai = { ...s.settings.ai, features: { ...(s.settings.ai?.features ?? {}), quickCapture: true, ambientCopy: false } };
    const proposal = { otterReply: '都记下啦', careTypes: ['water'], waterMl: 300, reflectionText: '眼睛有点酸', mood: 'low', goals: ['早点睡', '买水杯'], suggestRestMin: 5 };
    const p = await open(s, { replies: { ai_quick_capture_parse: proposal, goal_add: { error: '保存失败，未写入：磁盘已满' } } });
    const { page } = p;
    await page.getByRole('button', { name: '翻翻小册' }).click();
    const book = page.getByRole('dialog', { name: '共用小册' });
    await book.getByRole('button', { name: /随手说一句/ }).click();
    // What the user types right after opening goes into the capture, not into the day's note.
    await page.keyboard.type('刚喝了杯水，眼睛有点酸，明天记得早点睡');
    assert.equal(await book.getByRole('textbox', { name: '随手说一句' }).inputValue(), '刚喝了杯水，眼睛有点酸，明天记得早点睡');
    assert.equal(await book.locator('textarea').evaluateAll((els) => els.filter((e) => e.value && !e.closest('.diary-capture')).length), 0);
    await book.getByRole('button', { name: '帮我归置一下' }).click();
    await book.getByText('“都记下啦”').waitFor();
    assert.deepEqual((await cmds(p, 'ai_quick_capture_parse')).map((c) => c.args), [{ text: '刚喝了杯水，眼睛有点酸，明天记得早点睡' }]);
    const boxes = book.getByRole('checkbox');
    assert.deepEqual(await boxes.evaluateAll((els) => els.map((e) => e.checked)), [true, true, true]);
    assert.equal(await book.getByText('记下照顾：喝水 · 300 mL').count(), 1);
    assert.equal(await book.getByText('写成今日随笔：“眼睛有点酸” · 心情章 有点低').count(), 1);
    for (let i = 0; i < 3; i++) await boxes.nth(i).uncheck();
    await book.getByRole('button', { name: '确认记入今日' }).click();
    await book.getByText('先勾选至少一样要记下的内容吧').waitFor();
    const mark = (await cmds(p)).length;
    assert.equal((await cmds(p)).filter((c) => ['confirm_care', 'reflection_save', 'goal_add'].includes(c.cmd)).length, 0);
    for (let i = 0; i < 3; i++) await boxes.nth(i).check();
    await book.getByRole('button', { name: '确认记入今日' }).click();
    await book.getByText('保存失败，未写入：磁盘已满').waitFor();
    await page.evaluate(() => window.__tideMock.setReply('goal_add', window.__TIDE_MOCK_FIXTURE__.snapshot));
    await book.getByRole('button', { name: '确认记入今日' }).click();
    await book.getByText('记好了。听起来有点累，要不要去暖屋歇 5 分钟？').waitFor();
    const sent = (await cmds(p)).slice(mark).filter((c) => ['confirm_care', 'reflection_save', 'goal_add'].includes(c.cmd));
    assert.deepEqual(sent.map((c) => c.cmd), ['confirm_care', 'reflection_save', 'goal_add', 'goal_add', 'goal_add']);
    assert.deepEqual(sent[0].args.types, ['water']);
    assert.equal(sent[0].args.amountMl, 300);
    assert.match(sent[0].args.operationId, /^capture-\d+-[0-9a-z]+$/);
    assert.deepEqual(sent[1].args.mood, 'low');
    assert.match(sent[2].args.id, /^goal-\d+-0-[0-9a-z]{4}$/);
    assert.equal(sent[3].args.id, sent[2].args.id, 'the retry repeats the failed goal with its id');
    assert.match(sent[4].args.id, /^goal-\d+-1-[0-9a-z]{4}$/);
    await p.context.close();
  });

  it('keeps the otter home note while travelling and swaps poses at once under reduced motion', async () => {
    const trip = clone(fx.homeNoon);
    trip.travel = { ...trip.travel, active: { id: 'trip_9', status: 'away', endsAt: trip.now + 3_600_000 } };
    const p = await open(trip);
    const { page } = p;
    const back = new Date(trip.now + 3_600_000).toLocaleTimeString('zh-CN', { hour: '2-digit', minute: '2-digit', hour12: false, timeZone: 'Asia/Shanghai' });
    await bubble(page).getByText(`（预计 ${back} 回来）`, { exact: false }).waitFor();
    assert.equal(await page.locator('.scene-otter').count(), 0);
    assert.equal(await page.locator('.scene-status.is-away-note').count(), 1);
    assert.equal(await page.getByRole('button', { name: '看一会儿远处' }).count(), 1);
    await p.context.close();

    const still = clone(fx.homeNoon);
    still.settings.access = { ...still.settings.access, reducedMotion: true };
    const r = await open(still, { replies: { confirm_care: fx.afterWater } });
    await r.page.locator('.scene-otter-img').first().waitFor();
    assert.match(await r.page.locator('.scene-otter-img').getAttribute('src'), /otter-[a-z]+-[A-Za-z0-9_-]{8}\.png$/);
    await r.page.getByRole('button', { name: '喝杯水' }).click();
    await r.page.getByRole('button', { name: '咕咚，我喝了' }).click();
    await r.page.locator('.scene-otter[data-pose="drink"]').waitFor();
    // The new still is drawn once it has arrived, with no fade.
    await r.page.waitForFunction(() => /otter-drink-/.test(document.querySelector('.scene-otter-img')?.getAttribute('src') ?? ''));
    assert.equal(await r.page.locator('.scene-otter-img.is-leaving').count(), 0);
    assert.match(await r.page.locator('.scene-otter-img').getAttribute('src'), /otter-drink-[A-Za-z0-9_-]{8}\.png$/);
    assert.equal(await r.page.locator('.bb-banner.bb-reduced').count(), 1);
    await r.context.close();
  });

  it('rests while nobody is at the desk and moves again when the user is back', async () => {
    const at = (activity) => {
      const s = clone(fx.homeNoon);
      s.activity = activity;
      s.runtime = { ...s.runtime, activity };
      return s;
    };
    // The small motions' places over a few beats of the page clock: one list per beat.
    const motions = async (page, beats = 3) => {
      const seen = [];
      for (let i = 0; i < beats; i++) {
        await page.clock.runFor(1200);
        seen.push(await page.evaluate(() =>
          ['.life-butterfly', '.scene-firefly'].map((sel) => getComputedStyle(document.querySelector(sel)).transform).join(' | ')));
      }
      return new Set(seen).size;
    };
    const otterSrc = (page) => page.locator('.scene-otter-img:not(.is-leaving)').getAttribute('src');
    const p = await open(at('idle'));
    const { page } = p;
    await page.locator('.scene-stage.is-resting').waitFor();
    assert.match(await otterSrc(page), /otter-[a-z]+-[A-Za-z0-9_-]{8}\.png$/);
    assert.equal(await motions(page), 1, 'nothing moves');

    await page.evaluate((n) => window.__tideMock.setSnapshot(n), { ...at('active'), now: fx.homeNoon.now + 1000 });
    await page.locator('.scene-stage:not(.is-resting)').waitFor();
    // The loop loads and decodes in real time before it fades in over the page clock.
    await stepUntil(page, async () => /-strip-/.test(await otterSrc(page)), { what: 'the loop' });
    assert.match(await otterSrc(page), /otter-[a-z]+-strip-[A-Za-z0-9_-]{8}\.webp$/);
    assert.equal(await motions(page), 3, 'a new place every beat');
    // The otter's strip shows the next frame every tick, and its breath comes round in 8.
    const frames = [];
    for (let i = 0; i < 9; i++) {
      await page.clock.runFor(400);
      frames.push(await page.evaluate(() => getComputedStyle(document.querySelector('.scene-otter-img:not(.is-leaving)')).objectPosition));
    }
    assert.equal(new Set(frames.slice(0, 8)).size, 8, frames.join(' '));
    assert.equal(frames[8], frames[0]);

    // Locked and asleep rest it too; a desktop without an idle probe keeps it moving.
    for (const [activity, resting] of [['locked', 1], ['sleeping', 1], ['unknown', 0]]) {
      await page.evaluate((n) => window.__tideMock.setSnapshot(n), { ...at(activity), now: fx.homeNoon.now + 2000 });
      await page.locator(resting ? '.scene-stage.is-resting' : '.scene-stage:not(.is-resting)').waitFor();
    }
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });

  it('draws a new picture of the otter only once it has arrived whole', async () => {
    const at = (activity, dt) => {
      const s = clone(fx.homeNoon);
      s.activity = activity;
      s.runtime = { ...s.runtime, activity };
      s.now += dt;
      return s;
    };
    const shown = (page) => page.locator('.scene-otter-img:not(.is-leaving)').getAttribute('src');
    const p = await open(at('idle', 0));
    const { page } = p;
    await page.locator('.scene-stage.is-resting').waitFor();
    await stepUntil(page, async () => /otter-[a-z]+-[A-Za-z0-9_-]{8}\.png$/.test((await shown(page)) ?? ''), { what: 'the still' });
    const still = await shown(page);
    // The loop's answer is held back: the still stays, and the loop is not drawn meanwhile.
    let release;
    const held = new Promise((r) => (release = r));
    await page.route(/-strip-[A-Za-z0-9_-]{8}\.webp$/, async (route) => {
      await held;
      await route.continue();
    });
    await page.evaluate((n) => window.__tideMock.setSnapshot(n), at('active', 1000));
    await page.locator('.scene-stage:not(.is-resting)').waitFor();
    const next = page.locator('.scene-otter-next');
    await stepUntil(page, async () => (await next.count()) === 1, { what: 'the loop on its way' });
    assert.match(await next.getAttribute('src'), /-strip-/);
    await page.clock.runFor(2_000);
    assert.equal(await next.evaluate((el) => getComputedStyle(el).visibility), 'hidden');
    assert.equal(await shown(page), still);
    release();
    await stepUntil(page, async () => /-strip-/.test((await shown(page)) ?? ''), { what: 'the loop' });
    assert.equal(await next.count(), 0);
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });

  it('names the otter: a long name is refused before sending, the pet dialog opens the book', async () => {
    const p = await open(fx.homeNoon);
    const { page } = p;
    await page.getByRole('button', { name: '摸摸duz' }).click();
    const pet = page.getByRole('dialog', { name: '和duz说句话' });
    await pet.getByRole('button', { name: '翻开日记本' }).click();
    const book = page.getByRole('dialog', { name: '共用小册' });
    await book.getByRole('button', { name: '改名字' }).click();
    const dialog = page.getByRole('dialog', { name: '叫它的名字' });
    const field = dialog.getByRole('textbox', { name: '刻在木牌上的新名字' });
    await field.fill('一二三四五六七八九十一二三四五六七');
    await dialog.getByRole('button', { name: '就叫这个啦' }).click();
    await dialog.getByRole('alert').getByText('昵称最多 16 个字符，请缩短一点').waitFor();
    assert.equal((await cmds(p, 'set_nickname')).length, 0);
    await field.fill('🇨🇳'.repeat(17));
    assert.equal(await field.inputValue(), '🇨🇳'.repeat(16));
    await dialog.getByRole('button', { name: '就叫这个啦' }).click();
    await bubble(page).getByText(`嘿嘿，记住啦！以后你叫我「${'🇨🇳'.repeat(16)}」我就摇尾巴～`).waitFor();
    assert.deepEqual((await cmds(p, 'set_nickname')).map((c) => c.args), [{ name: '🇨🇳'.repeat(16) }]);
    await p.context.close();
  });

  it('places the AI rhythm suggestion on the week page', async () => {
    const s = clone(fx.homeNoon);
    s.ai = { ...s.ai, suggestions: [{ id: 'sug_1', title: '下午多喝一杯', reason: '最近两周下午喝水少', applied: true }, { id: 'sug_2', title: '午后远眺', reason: '三点后眼睛最累', applied: false, dismissed: false }] };
    const p = await open(s, { replies: { ai_suggestion_dismiss: { error: '建议已过期' } } });
    const { page } = p;
    await page.evaluate(() => window.__tideMock.emit('tide://navigate', { page: 'life', param: 'book:review' }));
    const book = page.getByRole('dialog', { name: '共用小册' });
    await book.getByText('午后远眺').waitFor();
    assert.equal(await book.getByText('下午多喝一杯').count(), 0);
    await book.getByRole('button', { name: '先不用' }).click();
    await page.locator('.toast-error').getByText('建议已过期').waitFor();
    await book.getByRole('button', { name: '照这个调整' }).click();
    assert.deepEqual((await cmds(p)).filter((c) => c.cmd.startsWith('ai_suggestion')).map((c) => [c.cmd, c.args]), [
      ['ai_suggestion_dismiss', { id: 'sug_2' }],
      ['ai_suggestion_apply', { id: 'sug_2' }],
    ]);
    await p.context.close();
  });
});
