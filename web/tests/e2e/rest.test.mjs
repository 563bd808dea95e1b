// The rest room in mock mode on a snapshot written by the real host (tide-harness).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, local, openPage, playedPicture, settle, startHarness, watchRenders } from './harness.mjs';
import { settingsSnapshots } from './fixtures.mjs';

let HOME;
const AFTERNOON = local(2026, 12, 14, 15, 0);

let h;
before(async () => {
  h = await startHarness();
  ({ home: HOME } = await settingsSnapshots());
});
after(async () => {
  await h?.close();
});

function snapAt(now, change = () => undefined) {
  const s = structuredClone(HOME);
  s.now = now;
  s.rhythm.currentStreakMs = 0;
  change(s);
  return s;
}

async function openRest({ now = AFTERNOON, snap, ...rest } = {}) {
  snap ??= snapAt(now);
  const o = await openPage(h, { clock: now, fixture: { snapshot: snap, pendingRoute: { page: 'rest', param: null } }, ...rest });
  await o.page.locator('.rest-space').waitFor();
  const made = async (cmd) => (await o.calls()).filter((c) => c.cmd === cmd).map((c) => c.args);
  return { ...o, made };
}

const step = async (page, ms) => {
  await page.clock.runFor(ms);
  await settle(page);
};

describe('rest room in mock mode', () => {
  it('opens with the afternoon recommendation, rest mode on and the preferences seen', async () => {
    const { page, context, made, errors } = await openRest();
    const card = page.getByRole('region', { name: '休息状态选择' });
    await card.getByText('午后缓冲时段').waitFor();
    await card.getByText('下午最容易发沉的时候，不用硬顶着，给自己留几分钟喘口气。').waitFor();
    assert.equal(await page.locator('.rest-space').getAttribute('data-scene'), 'cafe');
    assert.deepEqual(await made('set_rest_active'), [{ active: true }]);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('tide:restPrefs'))).seen, true);
    await step(page, 50);
    await page.waitForFunction(() => document.activeElement?.textContent === '回到小家');

    // A scene chosen by hand replaces the reason with its own line and is remembered.
    await page.getByRole('button', { name: '切换暖屋声景' }).click();
    await page.getByRole('region', { name: '换一处声景' }).getByRole('button', { name: /^海边放空/ }).click();
    await card.getByText('呼吸同频 · 平缓紧绷心率').waitFor();
    assert.equal(await card.getByText('午后缓冲时段').count(), 0);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('tide:restPrefs'))).lastScene, 'sea');

    // Escape with the drawer open closes only the drawer; then it goes home.
    await page.getByRole('button', { name: '切换暖屋声景' }).click();
    await page.keyboard.press('Escape');
    assert.equal(await page.getByRole('region', { name: '换一处声景' }).count(), 0);
    assert.equal(await page.locator('.rest-space').count(), 1);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('tide:lastRoute')).page === 'life');
    assert.deepEqual(await made('set_rest_active'), [{ active: true }, { active: false }, { active: false }]);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('tide:restReturn')), null);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('a 2-minute eye rest completes once; two more minutes send nothing new', async () => {
    const { page, context, made } = await openRest({ storage: { 'tide:restPrefs': '{"durationMin":2,"soundOn":false}' } });
    await page.getByRole('button', { name: '闭上眼，养会儿神，午后咖啡，2 分钟' }).click();
    const guide = page.getByRole('region', { name: '放松呼吸引导' });
    await guide.getByText('着陆平复 · 第 1 / 4 次深呼气').waitFor();
    await guide.getByText('用鼻子轻轻吸气……').waitFor();
    assert.equal(await page.locator('.rest-space.is-eye-dim').count(), 1);
    await step(page, 11_500);
    await guide.getByText('着陆平复 · 第 2 / 4 次深呼气').waitFor();
    await step(page, 34_000);
    await eventually(async () => {
      assert.equal(await guide.count(), 0);
      assert.equal(await page.locator('.rest-eye.is-quiet-stage').count(), 1);
      assert.match(await page.locator('.rest-progress').getAttribute('aria-label'), /^当前休息阶段：杯中温热，约剩 2 分钟$/);
    });

    await step(page, 75_000);
    const end = page.getByRole('dialog', { name: '这一次坐到这里' });
    await end.waitFor();
    await end.getByText('已为你重置本轮用眼计时。').waitFor();
    assert.deepEqual(await made('rest_complete_real'), [{ types: ['eyes'] }]);
    assert.equal(await page.locator('.rest-space.is-eye-dim').count(), 0);

    await end.getByRole('button', { name: '再待两分钟' }).click();
    assert.equal(await page.getByRole('region', { name: '放松呼吸引导' }).count(), 0);
    await step(page, 121_000);
    await end.waitFor();
    assert.equal(await end.getByRole('button', { name: '再待两分钟' }).count(), 0);
    assert.deepEqual(await made('rest_complete_real'), [{ types: ['eyes'] }]);

    await end.getByRole('button', { name: '回到小家' }).click();
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('tide:lastRoute')).page === 'life');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('tide:restReturn')), null);
    await context.close();
  });

  it('a rest left early sends nothing, and a failed completion shows no reset line', async () => {
    const { page, context, made } = await openRest();
    await page.getByRole('button', { name: /^闭上眼，养会儿神/ }).click();
    await step(page, 60_000);
    await page.getByRole('button', { name: '结束休息' }).click();
    await page.getByRole('region', { name: '休息状态选择' }).waitFor();
    assert.deepEqual(await made('rest_complete_real'), []);

    await page.evaluate(() => window.__tideMock.setReply('rest_complete_real', { error: '保存失败，未写入：磁盘已满' }));
    await page.getByRole('group', { name: '微休息时长' }).getByRole('button', { name: /^2 分钟/ }).click();
    await page.getByRole('button', { name: /^闭上眼，养会儿神/ }).click();
    await step(page, 121_000);
    const end = page.getByRole('dialog', { name: '这一次坐到这里' });
    await end.waitFor();
    await eventually(async () => assert.deepEqual(await made('rest_complete_real'), [{ types: ['eyes'] }]));
    // The reset line is not there, a short while after the refusal came back.
    await page.waitForTimeout(100);
    assert.equal(await end.getByText('已为你重置本轮用眼计时。').count(), 0);
    await context.close();
  });

  it('the note: a blank ticked note rests without saving; a written one is saved as today\'s note first', async () => {
    const { page, context, made } = await openRest();
    await page.getByRole('button', { name: /^脑子很乱，先把事搁下/ }).click();
    const note = page.getByRole('region', { name: '窗台便签' });
    await note.getByRole('button', { name: '事太多，脑子嗡嗡转不停' }).click();
    await note.getByText('“不用在脑子里同时端着十个盘子。把最吵你的那一件丢下来，剩下的先关在门外。”').waitFor();
    await note.getByLabel('顺便记进今日随笔').check();
    await note.getByText('写下一句话后才会记进今日随笔。').waitFor();
    await note.getByRole('button', { name: '压在杯垫下，闭眼歇 2 分钟' }).click();
    await page.getByText('已替你压在杯垫下了，现在只管呼吸。').waitFor();
    assert.deepEqual(await made('reflection_save'), []);
    await step(page, 3300);
    await eventually(async () => assert.equal(await page.getByText('已替你压在杯垫下了，现在只管呼吸。').count(), 0));

    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: /^脑子很乱，先把事搁下/ }).click();
    await note.getByLabel('想暂时丢下来的那半句话（可留空）').fill('方案评审还没过');
    await note.getByText('7 / 160').waitFor();
    await note.getByLabel('顺便记进今日随笔').check();
    await note.getByRole('button', { name: '压在杯垫下，闭眼歇 2 分钟' }).click();
    await page.getByRole('region', { name: '放松呼吸引导' }).waitFor();
    assert.deepEqual(await made('reflection_save'), [{ date: '2026-12-14', text: '方案评审还没过', mood: null }]);
    await context.close();
  });

  it('leave the desk: the room is drawn again only when the words of the time left change', async () => {
    const { page, context } = await openRest({ init: [watchRenders, '.rest-space'] });
    await page.getByRole('button', { name: /^起身离开座位透口气/ }).click();
    const card = page.getByRole('region', { name: '起身离座微恢复' });
    await card.getByRole('button', { name: '好，休息会儿' }).click();
    await card.getByText('留灯守候中 · 约剩 3 分钟').waitFor();
    await step(page, 1000);
    const renders = () => page.evaluate(() => window.__renders);
    const before = await renders();
    assert.ok(before > 0, 'the watch sees the room render');
    await step(page, 10_000);
    assert.ok((await renders()) - before <= 1, `the room drawn ${(await renders()) - before} times in 10 s with the same words`);
    await step(page, 60_000);
    await card.getByText('留灯守候中 · 约剩 2 分钟').waitFor();
    await context.close();
  });

  it('leave the desk: drink first at 21:00 after an hour without water; coming back a second later resets', async () => {
    const now = local(2026, 12, 14, 21, 0);
    const snap = snapAt(now, (s) => {
      s.care.items.water.recorded = true;
      s.care.items.water.elapsedMs = 60 * 60_000;
    });
    const { page, context, made } = await openRest({ now, snap });
    await page.getByRole('button', { name: /^起身离开座位透口气/ }).click();
    const card = page.getByRole('region', { name: '起身离座微恢复' });
    await card.getByText('去接杯温水，站着慢喝两口').waitFor();
    await card.getByText('离座微恢复 · 约 3 分钟').waitFor();
    await card.getByRole('button', { name: '换一件小事' }).click();
    await card.getByText('走到真窗边，看一会儿最远的天').waitFor();
    await card.getByRole('button', { name: '好，休息会儿' }).click();
    await card.getByText('留灯守候中 · 约剩 3 分钟').waitFor();
    await step(page, 1000);
    await card.getByRole('button', { name: '我回来了' }).click();
    await card.getByText('真窗外的光，比屏幕里好看多啦。').waitFor();
    await card.getByText('已为你重置久坐与用眼计时。').waitFor();
    assert.deepEqual(await made('rest_complete_real'), [{ types: ['eyes'] }]);
    await step(page, 50);
    await page.waitForFunction(() => document.activeElement?.textContent === '回到小家');
    await context.close();
  });

  it('seats the otter on the painted seat and keeps it there in a very wide window', async () => {
    for (const viewport of [
      { width: 1200, height: 800 },
      { width: 3000, height: 1000 },
    ]) {
      const { page, context } = await openRest({ viewport, snap: snapAt(local(2026, 12, 14, 10, 0)), storage: { 'tide:restPrefs': '{"lastScene":"rain"}' } });
      await page.waitForFunction(() => document.querySelector('.rest-painting')?.naturalWidth === 1536);
      const box = await page.evaluate(() => {
        const r = (sel) => {
          const b = document.querySelector(sel).getBoundingClientRect();
          return { left: b.left, top: b.top, width: b.width, height: b.height };
        };
        return { frame: r('.rest-backdrop-frame'), otterFrame: r('.rest-otter-frame'), otter: r('.rest-otter'), touch: r('.rest-otter-touch') };
      });
      const s = Math.max(viewport.width / 1536, viewport.height / 1024);
      const fw = Math.round(1536 * s);
      const fh = Math.round(1024 * s);
      assert.equal(box.frame.width, fw);
      assert.equal(box.frame.height, fh);
      const wide = viewport.width / viewport.height > 2.4;
      const top = wide ? Math.round(viewport.height / 2 - 0.6075 * fh) : Math.round((viewport.height - fh) / 2);
      assert.equal(box.frame.top, top);
      assert.deepEqual(box.otterFrame, box.frame);
      // The napping figure's feet stand on the rain seat (bottom 0.285 of the frame).
      const feet = box.frame.top + 0.715 * fh;
      assert.ok(Math.abs(box.touch.top + box.touch.height - feet) < 1, `${box.touch.top + box.touch.height} vs ${feet}`);
      assert.ok(Math.abs(box.otter.top + (912 / 1024) * box.otter.height - feet) < 1);
      assert.ok(Math.abs(box.touch.left + box.touch.width / 2 - (box.frame.left + 0.675 * fw)) < 1);
      // The otter's shadow is painted once around it, falling below its figure and not above.
      await page.waitForFunction(() => {
        const c = document.querySelector('.rest-otter-shadow');
        return c && c.width > 0 && c.getContext('2d').getImageData(0, 0, c.width, c.height).data.some((v, i) => i % 4 === 3 && v > 0);
      });
      const shade = await page.evaluate(() => {
        const c = document.querySelector('.rest-otter-shadow');
        const b = c.getBoundingClientRect();
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let first = -1;
        let last = -1;
        for (let y = 0; y < c.height; y++) {
          for (let x = 0; x < c.width; x++) {
            if (d[(y * c.width + x) * 4 + 3] > 2) {
              if (first < 0) first = y;
              last = y;
              break;
            }
          }
        }
        return { left: b.left, top: b.top, width: b.width, height: b.height, first: first / c.height, last: last / c.height };
      });
      assert.ok(Math.abs(shade.left + shade.width / 2 - (box.otter.left + box.otter.width / 2)) < 1);
      assert.ok(Math.abs(shade.top + shade.height / 2 - (box.otter.top + box.otter.height / 2)) < 1);
      const feetIn = (feet - shade.top) / shade.height;
      assert.ok(shade.last > feetIn && shade.first > 0, JSON.stringify({ shade, feetIn }));

      // A touch on the otter switches its pose and does not reach the picture. The view lies
      // over both (it takes the wheel): the pointer's clicks go through its bare part.
      await page.getByRole('button', { name: '收起面板' }).click();
      await page.mouse.click(box.touch.left + box.touch.width / 2, box.touch.top + box.touch.height / 2);
      await page.getByText('“窝在沙发里翻两页书，静静陪着你～”').waitFor();
      assert.equal(await page.getByRole('button', { name: '唤出面板' }).count(), 1);
      await page.getByRole('button', { name: '轻轻摸摸看书的duz，让它蜷着打盹' }).waitFor();
      // A click on the picture brings the panel back, and closes the open drawer.
      const bare = [viewport.width - 30, viewport.height - 30];
      await page.mouse.click(...bare);
      await page.getByRole('button', { name: '收起面板' }).waitFor();
      await page.getByRole('button', { name: '切换暖屋声景' }).click();
      await page.getByRole('region', { name: '换一处声景' }).waitFor();
      await page.mouse.click(...bare);
      await page.getByRole('region', { name: '换一处声景' }).waitFor({ state: 'detached' });
      await context.close();
    }
  });

  it('draws the fallback when the painting fails; the otter stays seated', async () => {
    const o = await openPage(h, {
      clock: AFTERNOON,
      fixture: { snapshot: snapAt(local(2026, 12, 14, 10, 0)), pendingRoute: { page: 'rest', param: null } },
      storage: { 'tide:restPrefs': '{"lastScene":"rain"}' },
      init: [() => {
        const real = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src');
        Object.defineProperty(HTMLImageElement.prototype, 'src', {
          set(v) {
            real.set.call(this, /scene-rain/.test(v) ? `${v}.missing` : v);
          },
          get() {
            return real.get.call(this);
          },
        });
      }, null],
    });
    await o.page.locator('.rest-backdrop.is-fallback').waitFor();
    assert.equal(await o.page.locator('.rest-fallback .rest-rain-line').count(), 34);
    assert.equal(await o.page.locator('.rest-fallback .rest-steam').count(), 1);
    await playedPicture(o.page, '.rest-otter', /otter-(nap|read)-loop-[\w-]{8}\.webp$/);
    assert.equal(await o.page.locator('.rest-video').count(), 0);
    await o.context.close();
  });

  it('hands the loop video its own fetched bytes as a blob; a failed fetch, or an engine that plays no video, leaves the painting', async () => {
    // The desktop's media engine refuses the page's own URL scheme, so the player must get a blob.
    const watch = ([failMp4, noPlugins]) => {
      window.__videoSrcs = [];
      window.__mp4Fetches = 0;
      // An engine without the media plugins: it can play no video, and would stall on a source.
      if (noPlugins) HTMLMediaElement.prototype.canPlayType = () => '';
      const setAttr = Element.prototype.setAttribute;
      Element.prototype.setAttribute = function (name, value) {
        if (this instanceof HTMLVideoElement && name === 'src') window.__videoSrcs.push(value);
        return setAttr.call(this, name, value);
      };
      window.__blobs = {};
      const made = URL.createObjectURL;
      URL.createObjectURL = (b) => {
        const u = made(b);
        window.__blobs[u] = b.type;
        return u;
      };
      const fetchReal = window.fetch;
      window.fetch = (url, ...rest) => {
        if (/\.mp4$/.test(String(url))) window.__mp4Fetches++;
        return failMp4 && /\.mp4$/.test(String(url)) ? Promise.resolve(new Response('', { status: 404 })) : fetchReal(url, ...rest);
      };
    };
    for (const [failMp4, noPlugins] of [
      [false, false],
      [true, false],
      [false, true],
    ]) {
      const { page, context } = await openRest({ storage: { 'tide:restPrefs': '{"lastScene":"rain","soundOn":false}' }, snap: snapAt(local(2026, 12, 14, 10, 0)), init: [watch, [failMp4, noPlugins]] });
      await page.waitForFunction(() => document.querySelector('.rest-painting')?.naturalWidth === 1536);
      if (!failMp4 && !noPlugins) {
        await page.waitForFunction(() => window.__videoSrcs.length > 0);
        const [src] = await page.evaluate(() => window.__videoSrcs);
        assert.match(src, /^blob:/);
        // The blob holds the page's loop video file.
        assert.equal(await page.evaluate((u) => window.__blobs[u], src), 'video/mp4');
      } else {
        await page.waitForTimeout(300);
        assert.deepEqual(await page.evaluate(() => window.__videoSrcs), []);
        assert.equal(await page.locator('video').count(), 0);
        assert.equal(await page.evaluate(() => window.__mp4Fetches), noPlugins ? 0 : 1);
        assert.equal(await page.locator('.rest-backdrop.is-fallback').count(), 0);
      }
      await context.close();
    }
  });

  // Watches what the page makes of the engine's audio: contexts, decodes, buffers of its own,
  // elements routed into a graph, and each audio element it makes (the page's streamed sounds).
  const watchAudio = () => {
    const Real = window.AudioContext;
    const seen = { contexts: 0, running: [], decodes: 0, made: 0, routed: 0, elements: [] };
    window.__tideAudio = seen;
    window.AudioContext = class extends Real {
      constructor(...a) {
        super(...a);
        seen.contexts++;
        seen.running.push(() => this.state === 'running');
      }
      decodeAudioData(...a) {
        seen.decodes++;
        return super.decodeAudioData(...a);
      }
      createBuffer(...a) {
        seen.made++;
        return super.createBuffer(...a);
      }
      createMediaElementSource(el) {
        seen.routed++;
        return super.createMediaElementSource(el);
      }
    };
    const RealAudio = window.Audio;
    window.Audio = function Audio(...a) {
      const el = new RealAudio(...a);
      seen.elements.push(el);
      return el;
    };
  };
  // The files streaming now (an element holding a source), by name.
  const streaming = (page) =>
    page.evaluate(() =>
      window.__tideAudio.elements
        .filter((el) => el.hasAttribute('src'))
        .map((el) => el.getAttribute('data-sound').replace(/^.*\/([a-z]+)-[\w-]+\.mp3$/, '$1'))
        .sort(),
    );
  // The page's clock is held: it runs on in steps until the files streaming are `files`.
  const streamingIs = async (page, files) => {
    for (let i = 0; i < 150 && JSON.stringify(await streaming(page)) !== JSON.stringify(files); i++) await step(page, 200);
    assert.deepEqual(await streaming(page), files);
  };

  it('makes no audio context over visits to the room and back home, lets each visit\'s sound go, and lets each video go', async () => {
    // The home plays its forest too, from elements of the page's it shares with the room.
    const { page, context, errors } = await openRest({
      init: [watchAudio],
      storage: { 'tide:homeAmbience': '{"enabled":true,"kind":"forest","volume":40}' },
    });
    for (let visit = 0; visit < 3; visit++) {
      await streamingIs(page, ['cafe', 'room']);
      await page.waitForFunction(() => (window.__tideVideo = document.querySelector('video.rest-video[src]')));
      await page.getByRole('button', { name: '回到小家' }).click();
      await streamingIs(page, ['forest']);
      // The room's video emptied its player as it went: out of the page, no source, nothing
      // loading (no source yet or none any more, as the engine's timing has it).
      const [connected, src, network] = await page.evaluate(() => [window.__tideVideo.isConnected, window.__tideVideo.hasAttribute('src'), window.__tideVideo.networkState]);
      assert.deepEqual([connected, src], [false, false]);
      assert.ok([0, 3].includes(network), `networkState ${network}`); // NETWORK_EMPTY, NETWORK_NO_SOURCE
      await page.getByRole('button', { name: '休息一会' }).click();
      await page.locator('.rest-space').waitFor();
    }
    await step(page, 2000);
    assert.deepEqual(await page.evaluate(() => [window.__tideAudio.contexts, window.__tideAudio.decodes, window.__tideAudio.made]), [0, 0, 0]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('streams the scene being played and lets it go when another is chosen, and streams nothing with the sound off', async () => {
    const { page, context, errors } = await openRest({ init: [watchAudio] });
    // The afternoon's cafe: its sound and the room under it, then the sea alone.
    await streamingIs(page, ['cafe', 'room']);
    const cafe = await page.evaluateHandle(() => window.__tideAudio.elements.slice(0, 2));
    // Each plays the file's bytes from a media source of its own (the desktop's media engine
    // loads neither the page's own scheme nor an MP3 blob reliably).
    assert.deepEqual(await cafe.evaluate((els) => els.map((el) => /^blob:/.test(el.src))), [true, true]);
    // The whole file is appended and its stream ended: the element knows the sound's length.
    const lengths = () => cafe.evaluate((els) => els.map((el) => [el.error, Math.round(el.duration)]));
    for (let i = 0; i < 50 && (await lengths()).some(([, d]) => !(d > 0)); i++) await step(page, 200);
    assert.deepEqual(await lengths(), [
      [null, 28],
      [null, 42],
    ]);
    await page.getByRole('button', { name: '切换暖屋声景' }).click();
    await page.getByRole('region', { name: '换一处声景' }).getByRole('button', { name: /^海边放空/ }).click();
    await streamingIs(page, ['sea']);
    // The cafe's elements were emptied and hold no player: no source, nothing loading.
    assert.deepEqual(await cafe.evaluate((els) => els.map((el) => [el.hasAttribute('src'), el.paused, [0, 3].includes(el.networkState)])), [
      [false, true, true],
      [false, true, true],
    ]);
    await step(page, 1000);
    // Switched off, the sea goes and a scene chosen streams nothing.
    await page.getByRole('button', { name: '声音开' }).click();
    await page.getByRole('button', { name: '切换暖屋声景' }).click();
    await page.getByRole('region', { name: '换一处声景' }).getByRole('button', { name: /^森林漫步/ }).click();
    await step(page, 2000);
    assert.deepEqual(await streaming(page), []);
    assert.equal(await page.evaluate(() => window.__tideAudio.elements.length), 3);
    // Switched on again, the forest streams; nothing was ever decoded whole or copied.
    await page.getByRole('button', { name: '声音关' }).click();
    await streamingIs(page, ['forest']);
    assert.deepEqual(await page.evaluate(() => [window.__tideAudio.decodes, window.__tideAudio.made]), [0, 0]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('sounds the scene from its elements alone, each one streaming heard, and runs the audio graph only while the chime rings', async () => {
    // A running audio context renders into a stream of its own all the while, silent or not.
    const { page, context, errors } = await openRest({ init: [watchAudio], storage: { 'tide:restPrefs': '{"durationMin":2}' } });
    const heard = () =>
      page.evaluate(() => {
        const seen = window.__tideAudio;
        const streaming = seen.elements.filter((el) => el.hasAttribute('src'));
        return {
          running: seen.running.filter((r) => r()).length,
          routed: seen.routed,
          elements: streaming.map((el) => [el.getAttribute('data-sound').replace(/^.*\/([a-z]+)-[\w-]+\.mp3$/, '$1'), el.paused, Math.round(el.volume * 1000)]),
        };
      });
    const heardIs = async (want) => {
      for (let i = 0; i < 50 && JSON.stringify(await heard()) !== JSON.stringify(want); i++) await step(page, 200);
      assert.deepEqual(await heard(), want);
    };
    // The eye rest's level × 0.32, the room under the cafe at 0.22 of it (the click is the
    // gesture the engine waits for to play sound).
    await page.getByRole('button', { name: '闭上眼，养会儿神，午后咖啡，2 分钟' }).click();
    await heardIs({ running: 0, routed: 0, elements: [['cafe', false, 198], ['room', false, 44]] });
    // At the end the chime rings on the graph, which rests again once it has rung out.
    await step(page, 120_500);
    await page.getByRole('dialog', { name: '这一次坐到这里' }).waitFor();
    assert.equal((await heard()).running, 1);
    await heardIs({ running: 0, routed: 0, elements: [['cafe', false, 51], ['room', false, 11]] });
    // Switched off, nothing streams.
    await page.getByRole('button', { name: '换个休息方式' }).click();
    await page.getByRole('button', { name: '声音开' }).click();
    await heardIs({ running: 0, routed: 0, elements: [] });
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('plays the loop video in the part of the scene that moves, over a still of the video drawn once', async () => {
    // Without compositing each frame of a video repaints its whole box: the video lies over
    // the whole frame but shows only through its scene's moving part.
    const { page, context, errors } = await openRest();
    for (let i = 0; i < 150 && !(await page.locator('.rest-backdrop-frame.has-video-frames').count()); i++) await step(page, 200);
    const got = await page.evaluate(() => {
      const box = (el) => {
        const r = el.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height].map(Math.round);
      };
      const frame = document.querySelector('.rest-backdrop-frame');
      const slot = document.querySelector('.rest-video-slot');
      const video = slot.querySelector('video.rest-video');
      const still = document.querySelector('canvas.rest-video-still');
      const corner = still.getContext('2d').getImageData(0, 0, 1, 1).data[3];
      return {
        frame: box(frame),
        slot: box(slot),
        clips: getComputedStyle(slot).overflow,
        video: box(video),
        still: [...box(still), still.width, still.height, corner, getComputedStyle(still).visibility],
        painting: getComputedStyle(document.querySelector('.rest-painting')).visibility,
        // Where the still lies: it shows around the moving part, not under the video.
        stillAt: (() => {
          const s = slot.getBoundingClientRect();
          const f = frame.getBoundingClientRect();
          const at = (x, y) => document.elementsFromPoint(x, y).includes(still);
          const midY = Math.min(s.bottom, innerHeight) / 2;
          return {
            slotMiddle: at(Math.min(s.left + s.width / 2, innerWidth - 1), midY),
            slotOuterEdges: at(s.left - 0.5, midY) && at(s.left + s.width / 2, s.bottom + 0.5),
            left: at(Math.max(f.left, 0) + 4, midY),
            below: at(s.left + s.width / 2, Math.min(f.bottom, innerHeight) - 4),
          };
        })(),
      };
    });
    const [fx, fy, fw, fh] = got.frame;
    // The afternoon's cafe moves in [328, 0, 1000, 648] of the painting's 1536 x 1024.
    const k = fw / 1536;
    assert.deepEqual(got.slot, [fx + Math.floor(328 * k), fy, Math.ceil(1328 * k) - Math.floor(328 * k), Math.ceil(648 * k)]);
    assert.equal(got.clips, 'hidden');
    assert.deepEqual(got.video, got.frame);
    assert.deepEqual(got.still, [...got.frame, 1152, 768, 255, 'visible']);
    assert.equal(got.painting, 'hidden');
    // Drawn under the video it would be covered, yet drawn again beneath every frame.
    assert.deepEqual(got.stillAt, { slotMiddle: false, slotOuterEdges: true, left: true, below: true });
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('plays no loop video under reduced motion, from the system or the setting', async () => {
    const cases = [
      { reducedMotion: 'reduce', snap: snapAt(AFTERNOON) },
      { reducedMotion: 'no-preference', snap: snapAt(AFTERNOON, (s) => (s.settings.access.reducedMotion = true)) },
    ];
    for (const c of cases) {
      const { page, context } = await openRest(c);
      await page.waitForFunction(() => document.querySelector('.rest-painting')?.naturalWidth === 1536);
      assert.equal(await page.locator('video').count(), 0);
      assert.match(await page.locator('.rest-otter').getAttribute('src'), /otter-nap-[\w-]+\.png$|otter-read-[\w-]+\.png$/);
      await context.close();
    }
  });
});
