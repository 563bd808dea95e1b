import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, local, openPage, playedPicture, snapshot, startHarness, stepUntil, watchRenders } from './harness.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const NOW = local(2026, 12, 14, 15, 0);
// A cloud window starts with these two; only the main window takes a pending route.
const STARTUP = ['get_snapshot', 'update_peek'];

const waterPrompt = { id: 'p1', kinds: ['due'], types: ['water'], recommended: 'water', message: null, timingCue: null, restHint: null };

async function openCloud(fixture, { hash = 'cloud', clock = NOW } = {}) {
  const o = await openPage(h, { hash, clock, fixture, viewport: { width: 360, height: 260 } });
  await landed(o.page);
  return o;
}

/** Moves page time on until the otter has landed and its bubble is out. */
async function landed(page) {
  await stepUntil(page, async () => (await page.locator('.c-bubble.bubble-in').count()) > 0, { budget: 5000, what: 'the bubble' });
}

async function after_startup(calls) {
  const all = await calls();
  assert.deepEqual(all.slice(0, 2).map((c) => c.cmd), STARTUP);
  return all.slice(2);
}

describe('cloud bubble in mock mode', () => {
  it('confirms a water invitation with the cup and shows the reply figures', async () => {
    const s = snapshot(NOW, { prompt: waterPrompt, cloud: { active: true } });
    const reply = snapshot(NOW, { water: { todayMl: 1850, goalMl: 2000 }, travel: { todayVitality: 13 } });
    const { page, context, calls, errors } = await openCloud({ snapshot: s, replies: { confirm_care: reply } });
    const bubble = page.getByRole('region', { name: /^喝水提醒：忙半天啦，陪我喝口温水？我喝了 250 毫升，或稍后$/ });
    await bubble.waitFor();
    assert.equal(await page.locator('.c-hint').textContent(), '按杯量记下 250 mL');
    assert.equal(await page.locator('.c-root').getAttribute('class'), 'c-root c-side-right c-v-bottom');

    await page.getByRole('button', { name: '咕咚，我喝了水' }).click();
    await page.getByText('咕咚 · 已记下 250 mL').waitFor();
    const made = await after_startup(calls);
    assert.deepEqual(made.map((c) => c.cmd), ['cloud_settle', 'confirm_care']);
    assert.deepEqual(made[0].args, { ms: 4800 });
    const { operationId, ...rest } = made[1].args;
    assert.deepEqual(rest, { types: ['water'], amountMl: 250, confirmation: 'manual', eventId: 'cloud_p1' });
    assert.match(operationId, /^[0-9a-f-]{36}$/);

    assert.deepEqual(await page.locator('.c-pill').allTextContents(), ['今日 1850 / 2000 mL', '+3 活力']);
    assert.equal(await page.locator('.c-meter').getAttribute('aria-label'), '93%');
    assert.equal(await page.getByRole('status').locator('.c-headline').count(), 1);
    assert.deepEqual(await page.locator('.bb-step').allTextContents(), ['润喉', '›补水', '›焕活']);
    // The sticker plays on its canvas; the otter drinks.
    await page.waitForFunction(() => document.querySelector('canvas.bb-sticker-water')?.width === 260);
    await playedPicture(page, '.c-actor-img', /\/assets\/otter-drink-loop-[\w-]{8}\.webp$/);

    await page.clock.runFor(4150);
    await eventually(async () => assert.equal(await page.locator('.c-stage.exit').count(), 1));
    assert.equal((await calls()).some((c) => c.cmd === 'cloud_close'), false);
    await page.clock.runFor(300);
    await eventually(async () => assert.equal((await calls()).at(-1).cmd, 'cloud_close'));
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('stops drawing once the cloud closes after a confirmation, in sight or hidden', async () => {
    // Frames drawn on the page's canvases (the sticker's and the otter's), counted.
    const count = () => {
      window.__tideDraws = 0;
      const draw = CanvasRenderingContext2D.prototype.drawImage;
      CanvasRenderingContext2D.prototype.drawImage = function (...a) {
        window.__tideDraws++;
        return draw.apply(this, a);
      };
    };
    const draws = (page) => page.evaluate(() => window.__tideDraws);
    for (const hide of [false, true]) {
      const s = snapshot(NOW, { prompt: waterPrompt, cloud: { active: true } });
      const { page, context, calls } = await openPage(h, { hash: 'cloud', clock: NOW, fixture: { snapshot: s, replies: { confirm_care: snapshot(NOW) } }, viewport: { width: 360, height: 260 }, init: [count] });
      await landed(page);
      await page.getByRole('button', { name: '咕咚，我喝了水' }).click();
      await page.getByText('咕咚 · 已记下 250 mL').waitFor();
      // The reminder answered: the host sends the cloud a snapshot without it while its hold lasts.
      await page.evaluate((next) => window.__tideMock.setSnapshot(next), snapshot(NOW + 500));
      await playedPicture(page, 'canvas.bb-sticker-water', /benefit-water-[\w-]{8}\.webp$/);
      if (hide) {
        // The window hidden under the page before its close comes (another window over it, a
        // desktop switch): the frames stop at once.
        await page.evaluate(() => {
          Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
          document.dispatchEvent(new Event('visibilitychange'));
        });
      }
      await page.clock.runFor(4420);
      await eventually(async () => assert.equal((await calls()).at(-1).cmd, 'cloud_close'));
      await page.clock.runFor(500);
      const before = await draws(page);
      await page.clock.runFor(10_000);
      assert.equal(await draws(page), before);
      assert.equal(await page.locator('canvas').count(), 0);
      await context.close();
    }
  });

  it('stays put and calls nothing while a new snapshot arrives every second', async () => {
    const s = snapshot(NOW, { prompt: waterPrompt, cloud: { active: true } });
    const { page, context, calls } = await openCloud({ snapshot: s });
    const before = (await calls()).length;
    await page.locator('.c-bubble').evaluate((e) => (e.dataset.mark = 'first'));
    for (let i = 1; i <= 5; i++) {
      await page.evaluate((next) => window.__tideMock.setSnapshot(next), snapshot(NOW + i * 1000, { prompt: { ...waterPrompt }, cloud: { active: true }, water: { todayMl: 1600 + i } }));
      await page.clock.runFor(1000);
    }
    assert.equal((await calls()).length, before);
    assert.equal(await page.locator('.c-bubble.bubble-in[data-mark=first]').count(), 1);
    await context.close();
  });

  it('closes a quick water confirmation after 1.8 s and shows 已入账 without new vitality', async () => {
    const s = snapshot(NOW, { prompt: waterPrompt, cloud: { active: true }, settings: { notify: { quickConfirmFeedback: true } } });
    const { page, context, calls } = await openCloud({ snapshot: s, replies: { confirm_care: snapshot(NOW, { water: { todayMl: 1850 } }) } });
    await page.getByRole('button', { name: '咕咚，我喝了水' }).click();
    await page.getByText('已入账').waitFor();
    await page.clock.runFor(1799);
    assert.equal((await calls()).some((c) => c.cmd === 'cloud_close'), false);
    await page.clock.runFor(1);
    await eventually(async () => assert.equal((await calls()).at(-1).cmd, 'cloud_close'));
    await context.close();
  });

  it('shows a failed confirmation in the bubble and releases the hold', async () => {
    const s = snapshot(NOW, { prompt: waterPrompt, cloud: { active: true } });
    const { page, context, calls } = await openCloud({ snapshot: s, replies: { confirm_care: { error: '保存失败，未写入：磁盘已满' } } });
    await page.getByRole('button', { name: '咕咚，我喝了水' }).click();
    await page.getByRole('alert').getByText('保存失败，未写入：磁盘已满').waitFor();
    assert.deepEqual((await after_startup(calls)).map((c) => [c.cmd, c.args.ms]), [['cloud_settle', 4800], ['confirm_care', undefined], ['cloud_settle', 0]]);
    assert.equal(await page.getByRole('button', { name: '咕咚，我喝了水' }).isEnabled(), true);
    await context.close();
  });

  it('counts a guide down on the snapshot clock and records it when time is up', async () => {
    // The page clock runs an hour behind the native clock; the countdown must not care.
    const nativeNow = NOW + 3_600_000;
    const guide = { id: 'g1', type: 'eyes', step: 'running', startedAt: nativeNow - 13_000, endsAt: nativeNow + 7000, durationMs: 20_000, suggestion: null };
    const s = snapshot(nativeNow, { guide, cloud: { active: true } });
    const reply = snapshot(nativeNow, { travel: { todayVitality: 10 } });
    const { page, context, calls } = await openCloud({ snapshot: s, replies: { complete_guide: reply } });
    const timer = page.getByRole('timer');
    await timer.waitFor();
    // A fresh snapshot re-bases the clock: 7 s of 20 left.
    await page.evaluate((s) => window.__tideMock.setSnapshot(s), s);
    await page.waitForFunction(() => document.querySelector('[role=timer]').textContent === '00:07');
    assert.equal(await page.locator('.c-tag').textContent(), '一起望向远处');
    assert.equal(await page.locator('.c-sub').textContent(), '不用盯着屏幕，放心望望窗外吧～');
    assert.equal(await page.locator('.c-cue').count(), 0);
    const width = await page.locator('.c-progress-fill').evaluate((e) => e.style.width);
    assert.equal(width, '65%');
    await page.getByRole('button', { name: '我已经做了' }).waitFor();
    await page.getByRole('button', { name: '先收起，后台计时' }).waitFor();

    // The clock ticks every 250 ms from its own phase; a little past the end, time is up.
    await page.clock.runFor(7300);
    await page.getByText('时间到啦，刚才放松好了吗？').waitFor();
    assert.equal(await page.getByRole('timer').count(), 0);
    await page.getByRole('button', { name: '记下这次远眺' }).click();
    await page.getByText('远眺完成 · 已记下啦').waitFor();
    assert.deepEqual(await page.locator('.c-pill').allTextContents(), ['已远眺', '今日活力 10']);
    assert.deepEqual((await after_startup(calls)).map((c) => c.cmd), ['cloud_settle', 'complete_guide']);
    await context.close();
  });

  it('ticks a running guide in its countdown alone, not in the whole cloud', async () => {
    // The cloud drawn again every 250 ms while a guide ran left the page's heap larger after
    // every answer. Between snapshots only the countdown moves; the cloud itself is drawn
    // again once, when the time is up.
    const guide = { id: 'g5', type: 'eyes', step: 'running', endsAt: NOW + 9000, durationMs: 20_000, suggestion: null };
    const s = snapshot(NOW, { guide, cloud: { active: true } });
    const { page, context } = await openPage(h, {
      hash: 'cloud', clock: NOW, fixture: { snapshot: s }, viewport: { width: 360, height: 260 }, init: [watchRenders, '.c-root'],
    });
    await landed(page);
    const renders = () => page.evaluate(() => window.__renders);
    const timer = () => page.evaluate(() => document.querySelector('[role=timer]')?.textContent);
    const bar = () => page.locator('.c-progress-fill').evaluate((e) => e.style.width);
    await page.clock.runFor(500);
    assert.ok((await renders()) > 0, 'the watch sees the cloud render');
    const before = { renders: await renders(), timer: await timer(), bar: await bar() };
    await page.clock.runFor(4000);
    await eventually(async () => assert.notEqual(await timer(), before.timer));
    assert.notEqual(await bar(), before.bar);
    assert.equal((await renders()) - before.renders, 0, 'the cloud drawn again while only its countdown moved');
    await page.clock.runFor(5000);
    await page.getByText('时间到啦，刚才放松好了吗？').waitFor();
    assert.ok((await renders()) - before.renders <= 2, `the cloud drawn ${(await renders()) - before.renders} times by the guide's end`);
    await context.close();
  });

  it('chimes once when a guide is seen finished, with sound on', async () => {
    // The guide ends well after the bubble has landed, however long the landing takes under load.
    const guide = { id: 'g9', type: 'movement', step: 'running', endsAt: NOW + 8000, durationMs: 20_000, suggestion: '双手交叉举过头顶' };
    const s = snapshot(NOW, { guide, cloud: { active: true }, settings: { notify: { sound: true, volume: 50 } } });
    const { page, context } = await openPage(h, {
      hash: 'cloud',
      clock: NOW,
      fixture: { snapshot: s },
      viewport: { width: 360, height: 260 },
      init: [() => {
        window.__tones = [];
        const make = AudioContext.prototype.createOscillator;
        AudioContext.prototype.createOscillator = function () {
          const osc = make.call(this);
          const start = osc.start.bind(osc);
          osc.start = (...a) => { window.__tones.push(osc.frequency.value); return start(...a); };
          return osc;
        };
      }, null],
    });
    await landed(page);
    assert.equal(await page.locator('.c-sub').textContent(), '双手交叉举过头顶');
    assert.deepEqual(await page.evaluate(() => window.__tones), []);
    await page.clock.runFor(8500);
    await page.getByText('时间到啦，刚才放松好了吗？').waitFor();
    await page.getByRole('button', { name: '记下这次活动' }).waitFor();
    await page.evaluate((next) => window.__tideMock.setSnapshot(next), { ...s, now: NOW + 14_000 });
    await page.clock.runFor(1000);
    await eventually(async () => assert.deepEqual(await page.evaluate(() => window.__tones), [528, 792]));
    await context.close();
  });

  it('starts the guide from an eyes invitation and tells a running guide apart', async () => {
    const eyes = { id: 'p2', kinds: ['due'], types: ['eyes'], recommended: 'eyes', timingCue: 'cpu_gap' };
    const s = snapshot(NOW, { prompt: eyes, cloud: { active: true } });
    const { page, context, calls } = await openCloud({ snapshot: s });
    await page.getByText('手头正好有小空档，抬头望望远处歇歇眼吧～').waitFor();
    assert.equal(await page.locator('.c-hint').textContent(), '远眺放松 20 秒，让眼睛歇一歇');
    await page.getByRole('button', { name: '好呀，陪你望望窗外' }).click();
    assert.deepEqual((await after_startup(calls)).map((c) => [c.cmd, c.args]), [['start_guide', { careType: 'eyes' }]]);

    // The native side starts the guide and drops the prompt: the guide view takes over.
    const running = { id: 'g0', type: 'eyes', step: 'running', endsAt: NOW + 15_000, durationMs: 20_000 };
    await page.evaluate((s) => window.__tideMock.setSnapshot(s), snapshot(NOW, { guide: running, cloud: { active: true } }));
    await page.waitForFunction(() => document.querySelector('[role=timer]')?.textContent === '00:15');

    // A new eyes prompt while that guide still runs.
    await page.evaluate((s) => window.__tideMock.setSnapshot(s), snapshot(NOW, { prompt: { ...eyes, id: 'p3', timingCue: null }, guide: running, cloud: { active: true } }));
    // A new prompt comes in again from the edge.
    await page.locator('.c-bubble.bubble-wait').waitFor();
    await landed(page);
    await page.getByText('我正在陪你「远眺」计时中…').waitFor();
    assert.equal(await page.locator('.c-hint').textContent(), '这轮引导还没结束；等收尾后再提醒你。');
    await page.getByRole('button', { name: '回到引导' }).click();
    await page.getByRole('timer').waitFor();
    await context.close();
  });

  it('offers the later choices', async () => {
    const s = snapshot(NOW, { prompt: waterPrompt, cloud: { active: true } });
    const { page, context, calls } = await openCloud({ snapshot: s });
    await page.getByRole('button', { name: '稍后再叫我' }).click();
    const labels = await page.getByRole('group', { name: '稍后再叫我' }).getByRole('button').allTextContents();
    assert.deepEqual(labels, ['10 分钟', '30 分钟', '1 小时', '会议勿扰 1h', '今天不再提醒', '返回']);
    await page.getByRole('button', { name: '会议勿扰 1h' }).click();
    await page.waitForFunction(() => window.__tideMock.calls.some((c) => c.cmd === 'set_meeting'));
    assert.deepEqual((await after_startup(calls)).map((c) => [c.cmd, c.args]), [['set_meeting', { meeting: true, minutes: 60 }]]);
    // Busy until the native side hides the window.
    assert.equal(await page.getByRole('button', { name: '30 分钟' }).isDisabled(), true);
    await context.close();
  });

  it('lets the away note close itself after 25 s unless the pointer rests on it', async () => {
    const away = { id: 'a1', start: NOW - 30 * 60_000, end: NOW - 60_000, asked: true, inferredEventId: 'evt_away_1', kind: null, manual: false };
    const s = snapshot(NOW, { away, cloud: { active: true } });
    const { page, context, calls } = await openCloud({ snapshot: s });
    const note = page.getByRole('region', { name: /^小獭探出了小脑袋：你回来啦！刚才不在的 29 分钟里/ });
    await note.waitFor();
    assert.deepEqual(await page.getByRole('group', { name: '一键记录刚才离开时做的事' }).getByRole('button').allTextContents(), ['💧 喝了水', '🌿 走动了一下', '✨ 只是离开电脑', '都做了']);
    const closes = async () => (await calls()).filter((c) => c.cmd === 'cloud_close').length;

    await note.hover();
    await page.clock.runFor(40_000);
    assert.equal(await closes(), 0);
    await page.mouse.move(2, 2);
    await page.clock.runFor(24_900);
    assert.equal(await closes(), 0);
    await page.clock.runFor(100);
    await eventually(async () => assert.equal(await page.locator('.c-stage.exit').count(), 1));
    await page.clock.runFor(260);
    await eventually(async () => assert.equal(await closes(), 1));
    await context.close();
  });

  it('answers the away note and keeps its confirmation after the question leaves', async () => {
    const away = { id: 'a1', start: NOW - 20_000, end: NOW, asked: true, inferredEventId: 'evt_away_1', kind: null, manual: false };
    const s = snapshot(NOW, { away, cloud: { active: true }, settings: { care: { water: { cupMl: 1000 } } } });
    const reply = snapshot(NOW, { away: null, water: { todayMl: 2400, goalMl: 2000 }, travel: { todayVitality: 12 } });
    const { page, context, calls } = await openCloud({ snapshot: s, replies: { resolve_away: reply } });
    await page.getByText('你回来啦！刚才不在的 1 分钟里，我去垫子边打了个盹。你刚才是去接水还是走动了一下？').waitFor();
    // The question leaves the snapshot as soon as the answer is recorded.
    await page.evaluate(() => window.__tideMock.setReply('cloud_settle', null));
    await page.getByRole('button', { name: '都做了' }).click();
    await page.evaluate((s) => window.__tideMock.setSnapshot(s), reply);
    await page.getByText('记下啦 · 800 mL & 走动').waitFor();
    assert.deepEqual(await page.locator('.c-pill').allTextContents(), ['今日 2400 mL', '+2 活力']);
    const made = await after_startup(calls);
    assert.deepEqual(made.map((c) => [c.cmd, c.args]), [
      ['cloud_settle', { ms: 4800 }],
      ['resolve_away', { eventId: 'evt_away_1', confirmed: true, types: ['water', 'movement'], amountMl: 800 }],
    ]);
    await page.clock.runFor(4420);
    await eventually(async () => assert.equal((await calls()).at(-1).cmd, 'cloud_close'));
    await context.close();
  });

  it('only ever closes the preview', async () => {
    const s = snapshot(NOW, { cloud: { active: false, preview: { id: 'preview_1', action: 'gaze', position: 'topLeft' } }, prompt: waterPrompt });
    const { page, context, calls } = await openCloud({ snapshot: s }, { hash: 'cloud-preview' });
    const bubble = page.getByRole('region', { name: '动作预览：眼睛累啦，陪我望望窗外？只能关闭，不会写入记录' });
    await bubble.waitFor();
    assert.equal(await page.locator('.c-root').getAttribute('data-cloud-mode'), 'preview');
    assert.equal(await page.locator('.c-root').getAttribute('class'), 'c-root c-side-left c-v-top');
    assert.equal(await page.locator('.c-sub').textContent(), '好呀，陪你望望窗外 · 不写入记录，不排期');
    assert.equal(await page.locator('.c-tag').textContent(), '预览');
    assert.equal(await page.getByRole('button', { name: '点duz回应邀请' }).count(), 0);
    await page.locator('.c-actor').click();
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: '关闭预览' }).first().click();
    await page.clock.runFor(10_000);
    await eventually(async () => {
      const made = await after_startup(calls);
      assert.ok(made.length >= 1);
      assert.deepEqual([...new Set(made.map((c) => c.cmd))], ['cloud_preview_close']);
    });
    await context.close();
  });

  it('settles at once and closes an away answer after 1.8 s with reduced motion', async () => {
    const away = { id: 'a2', start: NOW - 10 * 60_000, end: NOW, asked: true, inferredEventId: 'evt_away_2', kind: null, manual: false };
    const s = snapshot(NOW, { away, cloud: { active: true }, settings: { access: { reducedMotion: true } } });
    const { page, context, calls } = await openPage(h, { hash: 'cloud', clock: NOW, fixture: { snapshot: s }, viewport: { width: 360, height: 260 } });
    // No page time passes: the bubble is out at once.
    await page.locator('.c-bubble.bubble-in').waitFor();
    assert.equal(await page.locator('.c-stage').getAttribute('class'), 'c-stage reduce anim-water');
    assert.match(await page.locator('.c-root').getAttribute('class'), / c-reduced$/);
    await page.getByRole('button', { name: '✨ 只是离开电脑' }).click();
    await page.getByText('知道啦 · 歇了一会儿').waitFor();
    assert.deepEqual(await page.locator('.c-pill').allTextContents(), ['已好好歇息']);
    assert.match(await page.locator('.bb-sticker').getAttribute('src'), /\/assets\/benefit-eyes-poster-[\w-]{8}\.webp$/);
    assert.match(await page.locator('.c-actor-img').getAttribute('src'), /\/assets\/otter-gaze-[\w-]{8}\.png$/);
    assert.equal(await page.locator('.bb-steps.bb-reduced').count(), 1);
    await page.clock.runFor(1799);
    assert.equal((await calls()).some((c) => c.cmd === 'cloud_close'), false);
    await page.clock.runFor(1);
    await eventually(async () => assert.equal((await calls()).at(-1).cmd, 'cloud_close'));
    await context.close();
  });

  it('speaks an evening note in the profile voice and prints the off-work receipt', async () => {
    const evening = { id: 'e1', kinds: ['evening'], types: [], recommended: null, message: '今天辛苦啦，要不要收个工？' };
    const s = snapshot(NOW, { prompt: evening, cloud: { active: true }, settings: { profile: 'student' } });
    const { page, context, calls } = await openCloud({ snapshot: s });
    await page.getByText('今天辛苦啦，要不要收个工？').waitFor();
    assert.equal(await page.locator('.c-bubble.is-note').count(), 1);
    assert.equal(await page.getByRole('button', { name: '再学一会儿，知道了' }).count(), 1);
    await page.getByRole('button', { name: '打印今日学习小结' }).click();
    await page.waitForFunction(() => window.__tideMock.calls.some((c) => c.cmd === 'cloud_close'));
    assert.deepEqual((await after_startup(calls)).map((c) => c.cmd), ['receipt_print_offwork', 'cloud_close']);
    await context.close();
  });

  it('shows the confirmation card after confirming water from a note-style bubble', async () => {
    const note = { ...waterPrompt, id: 'n1', message: '刚开完会，润润嗓子吧' };
    const s = snapshot(NOW, { prompt: note, cloud: { active: true } });
    const reply = snapshot(NOW, { prompt: null, water: { todayMl: 1850, goalMl: 2000 } });
    const { page, context } = await openCloud({ snapshot: s, replies: { confirm_care: reply } });
    await page.getByText('按你的节奏来就好。').waitFor();
    await page.getByRole('button', { name: '咕咚，我喝了水' }).click();
    // The prompt leaves the snapshot; the card stays.
    await page.evaluate((r) => window.__tideMock.setSnapshot(r), reply);
    await page.getByText('咕咚 · 已记下 250 mL').waitFor();
    assert.equal(await page.getByText('刚开完会，润润嗓子吧').count(), 0);
    await context.close();
  });

  it('ends every animation at once under the system reduced-motion preference', async () => {
    const s = snapshot(NOW, { prompt: waterPrompt, cloud: { active: true } });
    const { page, context } = await openPage(h, { hash: 'cloud', clock: NOW, fixture: { snapshot: s }, viewport: { width: 360, height: 260 }, reducedMotion: 'reduce' });
    await page.locator('.c-bubble').waitFor();
    const timing = await page.locator('.c-bubble').evaluate((e) => getComputedStyle(e).transitionDuration);
    assert.match(timing, /^1e-05s(, 1e-05s)*$/);
    assert.equal(await page.evaluate(() => document.body.classList.contains('reduced-motion')), false);
    await context.close();
  });

  it('shows only the otter in silent mode', async () => {
    const s = snapshot(NOW, { prompt: waterPrompt, cloud: { active: true } });
    const { page, context, calls } = await openPage(h, { hash: 'cloud?silent=1', clock: NOW, fixture: { snapshot: s }, viewport: { width: 360, height: 260 } });
    await page.locator('.c-actor').waitFor();
    await page.clock.runFor(1000);
    assert.equal(await page.locator('.c-bubble').count(), 0);
    assert.equal(await page.locator('button').count(), 0);
    await page.keyboard.press('Escape');
    await page.locator('.c-actor').click();
    assert.deepEqual((await after_startup(calls)), []);
    await context.close();
  });
});
