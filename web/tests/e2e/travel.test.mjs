// The travel page in mock mode, on snapshots the real host gave (tests/e2e/travel-fixtures.mjs)
// and copies of them with a field changed.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { advance, eventually, openPage, playedPicture, startHarnessWith, stepUntil, watchRenders } from './harness.mjs';
import { travelFixtures } from './travel-fixtures.mjs';
import { harnessPath } from '../../scripts/harness-fixtures.mjs';

let h;
let fx;
before(async () => {
  [h, fx] = await startHarnessWith(travelFixtures());
});
after(async () => {
  await h?.close();
});

const clone = (v) => structuredClone(v);
const TRAVEL = { page: 'travel', param: null };
const cmd = (name, args = {}) => ({ cmd: name, args });
function replyOf(answer, what) {
  if (!answer || !('reply' in answer)) throw new Error(`${what}: ${JSON.stringify(answer)}`);
  return answer.reply;
}
// Every outside service on a port where nothing listens: the host works from its own tables.
const CLOSED = 'http://127.0.0.1:9';
const CLOSED_SERVICES = Object.fromEntries(
  ['OVERPASS', 'OVERPASS_FALLBACK', 'PHOTON', 'NOMINATIM', 'OPEN_METEO', 'IP_PRIMARY', 'IP_SECONDARY', 'TELEMETRY'].map((n) => [`TIDE_WELL_${n}_URL`, CLOSED]),
);

async function open(snapshot, { replies, clock = snapshot.now, delayMs, ...rest } = {}) {
  const p = await openPage(h, { fixture: { snapshot, replies, pendingRoute: TRAVEL, delayMs }, clock, ...rest });
  // Delayed replies wait on the page clock, which stands still until moved.
  if (delayMs) await stepUntil(p.page, async () => (await p.page.locator('.travel-root').count()) > 0, { step: delayMs, budget: 20 * delayMs, what: 'the travel page' });
  await p.page.locator('.travel-root').waitFor();
  return p;
}
const cmds = async (p, name) => (await p.calls()).filter((c) => c.cmd === name);
const speech = (page) => page.locator('.travel-speech');
const toast = (page, text) => page.locator('.toast', { hasText: text });
const set = (page, s) => page.evaluate((n) => window.__tideMock.setSnapshot(n), s);
const reply = (page, command, value) => page.evaluate(([c, v]) => window.__tideMock.setReply(c, v), [command, value]);

/** A copy whose receipts are all torn, so that nothing pops up. */
function torn(s) {
  const c = clone(s);
  c.travel.receipts = c.travel.receipts.map((r) => ({ ...r, tornAt: r.tornAt ?? c.now }));
  return c;
}

describe('travel page: the origin', () => {
  it('greets a first visit with the introduction, marks it seen once and offers the stamps', async () => {
    const s = fx.noHome;
    assert.equal(s.travel.home, null);
    assert.equal(s.travel.introSeen, false);
    const p = await open(s);
    const { page } = p;
    assert.equal(await page.locator('.travel-panel-title').textContent(), '我从哪儿出发呀？');
    assert.equal(await page.getByRole('button', { name: '让它出门' }).count(), 0);
    assert.equal(await page.locator('.travel-idle').getAttribute('data-travel-state'), 'idle');
    assert.equal(await page.locator('.travel-root').getAttribute('data-travel-backdrop'), 'home');
    assert.equal(await page.locator('.travel-kicker').first().textContent(), `旅行 · ${s.settings.nickname} · 在木桥边等你`);
    assert.equal(
      await speech(page).textContent(),
      '“你被工作绊在桌前时，我会顺着木桥替你逛真实地图里的一处风景，回来把小票和路边拾到的小物收进右下角票册与木盒里～”',
    );
    assert.equal(await page.locator('.travel-vitality').textContent(), '今日活力 0 · 幼年');
    assert.equal(await page.getByLabel('今日活力 0，成长阶段 幼年').count(), 1);
    assert.equal(await page.getByRole('button', { name: '翻开旅行票册（已收 0 张小票）' }).textContent(), '旅行票册空册');
    assert.equal(await page.getByRole('button', { name: '打开路边收藏盒（已收 0 件标本）' }).textContent(), '路边收藏空盒');

    await page.getByRole('button', { name: '好呀，我知道啦' }).click();
    assert.equal(await speech(page).textContent(), '“把你想出发的城市贴在行李牌上，我就顺着前面那座木桥替你去真实世界逛逛～”');
    assert.deepEqual((await cmds(p, 'travel_set_intro_seen')).map((c) => c.args), [{}]);

    // Shanghai is the stamp the form opens with; another stamp fills the form and the hint.
    assert.equal(await page.locator('.travel-stamp.is-active').textContent(), '上海');
    await page.getByRole('button', { name: '南京' }).click();
    assert.equal(await page.locator('.travel-stamp.is-active').textContent(), '南京');
    assert.equal(await page.locator('.travel-hint').textContent(), '已贴上「南京」行李牌，点下方就能出发。');
    assert.equal(await page.locator('.travel-fold').textContent(), '当前行李牌：南京 · 南京（微调坐标）');
    await page.getByRole('button', { name: '从这儿出发' }).click();
    await toast(page, '出发地已挂好行李牌').waitFor();
    assert.deepEqual((await cmds(p, 'travel_set_home')).map((c) => c.args), [{ label: '南京', city: '南京', lat: 32.06, lon: 118.8, source: 'manual' }]);
    assert.equal(await page.locator('.travel-hint').count(), 0);

    // The host's snapshot with a home brings the departure panel.
    await set(page, fx.home0);
    await page.getByRole('button', { name: '让它出门' }).waitFor();
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });

  it('opens with the stamp of the user city and checks the coordinates before the name', async () => {
    const s = clone(fx.noHome);
    s.settings.userCity = ' 成都市 ';
    s.travel.introSeen = true;
    const p = await open(s);
    const { page } = p;
    assert.equal(await page.locator('.travel-stamp.is-active').textContent(), '成都');
    await page.getByRole('button', { name: '当前行李牌：成都 · 成都（微调坐标）' }).click();
    assert.equal(await page.locator('.travel-fold').textContent(), '收起经纬度详情');
    const field = (name) => page.getByLabel(name, { exact: true });
    assert.equal(await field('纬度').inputValue(), '30.57');
    assert.equal(await field('名称').getAttribute('maxlength'), '24');
    assert.equal(await field('城市').getAttribute('maxlength'), '24');
    assert.equal(await field('经度').getAttribute('inputmode'), 'decimal');

    const cases = [
      { lat: '91', label: '成都', toast: '需要一个有效的经纬度' },
      { lat: '30.5x', label: '成都', toast: '需要一个有效的经纬度' },
      { lat: '91', label: '   ', toast: '需要一个有效的经纬度' },
      { lat: '', label: '   ', toast: '先写一个出发地名称' },
    ];
    for (const c of cases) {
      await field('纬度').fill(c.lat);
      await field('名称').fill(c.label);
      await page.getByRole('button', { name: '从这儿出发' }).click();
      await toast(page, c.toast).waitFor();
      await page.clock.runFor(4100);
      await page.locator('.toast').first().waitFor({ state: 'detached' });
    }
    assert.equal((await cmds(p, 'travel_set_home')).length, 0);
    assert.equal(await page.locator('.toast-error').count(), 0);

    // An empty latitude reads as 0 and passes; the command's refusal is its own text.
    await field('名称').fill(' 小院 ');
    await reply(page, 'travel_set_home', { error: '出发地来源不正确' });
    await page.getByRole('button', { name: '从这儿出发' }).click();
    await toast(page, '出发地来源不正确').waitFor();
    assert.deepEqual((await cmds(p, 'travel_set_home')).map((c) => c.args), [{ label: '小院', city: '成都', lat: 0, lon: 104.07, source: 'manual' }]);
    await reply(page, 'travel_set_home', { error: null });
    await page.getByRole('button', { name: '从这儿出发' }).click();
    await toast(page, '保存失败，请重试').waitFor();
    assert.equal(await page.getByRole('button', { name: '从这儿出发' }).isEnabled(), true);
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });

  it('fills the form from the network location and warns when it looks abroad', async () => {
    const s = clone(fx.noHome);
    s.travel.introSeen = true;
    const abroad = { label: 'Tokyo', city: '东京都', region: '', country: 'JP', lat: 35.689487, lon: 139.691706, source: 'ip', updatedAt: s.now };
    const p = await open(s, { replies: { travel_locate_home: abroad }, delayMs: 200 });
    const { page } = p;
    await page.getByRole('button', { name: '用网络大致定位' }).click();
    const busy = page.getByRole('button', { name: '定位中…' });
    await busy.waitFor();
    assert.equal(await busy.isDisabled(), true);
    assert.equal(await page.getByRole('button', { name: '从这儿出发' }).isDisabled(), true);
    await page.clock.runFor(250);
    await page.getByRole('button', { name: '用网络大致定位' }).waitFor();
    assert.equal(await page.locator('.travel-fold').textContent(), '当前行李牌：Tokyo · 东京都（微调坐标）');
    assert.equal(
      await page.locator('.travel-hint span').textContent(),
      '已填入 东京都（城市级大致位置），确认后就能出发。 若开启了代理或 VPN，定位可能偏移，可直接点上方城市贴纸或搜索手动修改。',
    );
    await page.getByRole('button', { name: '不对？换一个' }).click();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), '搜城市 / 街区…');
    assert.equal(await page.locator('.travel-hint span').textContent(), '输入你所在的城市或街区，或展开坐标微调。');

    await page.getByRole('button', { name: '从这儿出发' }).click();
    await page.clock.runFor(250);
    await toast(page, '出发地已挂好行李牌').waitFor();
    assert.deepEqual((await cmds(p, 'travel_set_home')).map((c) => c.args), [{ label: 'Tokyo', city: '东京都', lat: 35.69, lon: 139.69, source: 'ip' }]);

    // A fix at home stays quiet; a failure gives the command's text, else the page's.
    await reply(page, 'travel_locate_home', { ...abroad, label: '杭州', city: '', country: '中国', lat: 30.27, lon: 120.15, source: 'system' });
    await page.getByRole('button', { name: '用网络大致定位' }).click();
    await page.clock.runFor(250);
    await page.locator('.travel-hint span', { hasText: '已填入 杭州（城市级大致位置），确认后就能出发。' }).waitFor();
    assert.equal(await page.getByRole('button', { name: '不对？换一个' }).count(), 0);
    for (const [error, text] of [
      ['网络定位没给出可用位置，可以改用搜索或手动坐标', '网络定位没给出可用位置，可以改用搜索或手动坐标'],
      ['', '没能定位，可直接点城市贴纸或搜索'],
    ]) {
      await reply(page, 'travel_locate_home', { error });
      await page.getByRole('button', { name: '用网络大致定位' }).click();
      await page.clock.runFor(250);
      await page.locator('.toast-error', { hasText: text }).waitFor();
    }
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });

  it('searches by name, shows the chips as text and takes the chosen one', async () => {
    const s = clone(fx.noHome);
    s.travel.introSeen = true;
    const found = [
      { label: '西湖', city: '杭州', region: '浙江', country: '中国', lat: 30.2431, lon: 120.1497, source: 'manual', updatedAt: s.now },
      { label: '<img src=x onerror="window.__hit=1">', city: '', region: '', country: null, lat: 1, lon: 2, source: 'ip', updatedAt: s.now },
    ];
    const p = await open(s, { replies: { travel_search_home: found } });
    const { page } = p;
    const box = page.getByPlaceholder('搜城市 / 街区…');
    assert.equal(await box.getAttribute('maxlength'), '48');
    const go = page.getByRole('button', { name: '搜索', exact: true });
    assert.equal(await go.isDisabled(), true);
    await box.fill('   ');
    assert.equal(await go.isDisabled(), true);
    await box.press('Enter');
    assert.equal((await cmds(p, 'travel_search_home')).length, 0);

    await box.fill('  西湖 ');
    await box.press('Enter');
    await page.locator('.travel-result').nth(1).waitFor();
    assert.deepEqual((await cmds(p, 'travel_search_home')).map((c) => c.args), [{ query: '西湖' }]);
    assert.deepEqual(await page.locator('.travel-result').allTextContents(), ['西湖杭州 · 浙江', found[1].label]);
    assert.equal(await page.locator('.travel-results img').count(), 0);
    assert.equal(await page.evaluate(() => window.__hit ?? null), null);

    await page.locator('.travel-result').first().click();
    assert.equal(await page.locator('.travel-hint span').textContent(), '已选定 西湖 · 杭州，点下方确认即可。');
    assert.equal(await page.locator('.travel-fold').textContent(), '当前行李牌：西湖 · 杭州（微调坐标）');
    await page.locator('.travel-result').nth(1).click();
    assert.equal(await page.locator('.travel-hint span').textContent(), `已选定 ${found[1].label}，点下方确认即可。`);
    // The chosen "ip" source is kept, and says so.
    assert.equal(await page.getByRole('button', { name: '不对？换一个' }).count(), 1);
    // Any edit by hand makes it a manual home and clears the hint.
    await page.locator('.travel-fold').click();
    await page.getByLabel('城市', { exact: true }).fill('某地');
    assert.equal(await page.locator('.travel-hint').count(), 0);

    await reply(page, 'travel_search_home', []);
    await go.click();
    await toast(page, '没搜到这个地名').waitFor();
    assert.equal(await page.locator('.travel-result').count(), 0);
    await reply(page, 'travel_search_home', found);
    await go.click();
    await page.locator('.travel-result').first().waitFor();
    for (const [error, text] of [
      ['地点搜索暂时没连上', '地点搜索暂时没连上'],
      [{ code: 7 }, '搜索失败，请稍后再试'],
    ]) {
      await reply(page, 'travel_search_home', { error });
      await go.click();
      await page.locator('.toast-error', { hasText: text }).waitFor();
      assert.equal(await page.locator('.travel-result').count(), 0);
    }
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });
});

describe('travel page: the departure', () => {
  it('shows a first trip short of vitality at stage 0 and starts it with the time as the nonce', async () => {
    const s = fx.home0;
    assert.equal(s.travel.todayVitality, 0);
    const p = await open(s, { replies: { travel_start_random: { error: '今天还差 4 点活力；先记一次关怀' } } });
    const { page } = p;
    assert.equal(await page.locator('.travel-origin-line span').textContent(), '出发地：家 · 杭州 · 来源：手动设定');
    assert.equal(await page.locator('.travel-departure > .travel-badge').textContent(), '幼年 · 本地漫步');
    assert.equal(await page.locator('.travel-stage-head').textContent(), '本地漫步约 25 km 内');
    assert.equal(
      await page.locator('.travel-stage-next').textContent(),
      `按成长阶段自动解锁 · 再累计 ${s.travel.nextStageVitality - s.travel.cumulativeVitality} 活力升至「成长期」解锁「全城探索」`,
    );
    assert.equal(await speech(page).textContent(), '“小挎包都收拾好啦！记一次喝水或远眺攒够 4 点今日活力，我就从家出发去本地漫步～”');
    assert.equal(await page.locator('.travel-tip span').textContent(), '今日活力 0（首次旅行只需 4 点活力）· 记一次喝水或远眺（+4）就能出发');
    const start = page.getByRole('button', { name: '让它出门' });
    assert.match(await start.getAttribute('class'), /is-low/);
    // Low vitality does not block: the command refuses with its own sentence.
    await start.click();
    await page.locator('.toast-error', { hasText: '今天还差 4 点活力；先记一次关怀' }).waitFor();
    assert.deepEqual((await cmds(p, 'travel_start_random')).map((c) => c.args), [{ nonce: s.now }]);

    await reply(page, 'travel_start_random', { error: 7 });
    await start.click();
    await toast(page, '暂时没出发，请再试一次').waitFor();

    await page.getByRole('button', { name: '回小家记一次关怀 →' }).click();
    await page.locator('.scene-root').waitFor();
    assert.equal(await page.locator('.travel-root').count(), 0);
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });

  it('is ready with vitality, sends one start while busy, and changes the home', async () => {
    const s = fx.ready0;
    assert.ok(s.travel.todayVitality >= 4);
    const p = await open(s, { delayMs: 300 });
    const { page } = p;
    assert.equal(await speech(page).textContent(), '“小挎包收拾妥当啦！我现在是幼年，点一下就能从家出发去本地漫步～”');
    assert.equal(await page.locator('.travel-tip').count(), 0);
    const start = page.getByRole('button', { name: '让它出门' });
    assert.doesNotMatch(await start.getAttribute('class'), /is-low/);
    await start.click();
    const busy = page.getByRole('button', { name: '正在出发…' });
    await busy.waitFor();
    assert.equal(await busy.isDisabled(), true);
    await busy.dispatchEvent('click');
    await page.clock.runFor(400);
    await start.waitFor();
    assert.equal((await cmds(p, 'travel_start_random')).length, 1);
    assert.equal(await page.locator('.toast').count(), 0);

    // Changing the home: the form refilled, Escape or the link ends it, saving says so.
    await page.getByRole('button', { name: '更换出发地' }).click();
    assert.equal(await page.locator('.travel-panel-title').textContent(), '换一个出发地');
    assert.equal(await speech(page).textContent(), '“把你想出发的城市贴在行李牌上，我就顺着前面那座木桥替你去真实世界逛逛～”');
    assert.equal(await page.locator('.travel-fold').textContent(), '当前行李牌：家 · 杭州（微调坐标）');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: '让它出门' }).waitFor();
    await page.getByRole('button', { name: '更换出发地' }).click();
    await page.getByRole('button', { name: '先不改了' }).click();
    await page.getByRole('button', { name: '更换出发地' }).click();
    await page.getByRole('button', { name: '武汉' }).click();
    await page.getByRole('button', { name: '保存新出发地' }).click();
    await page.clock.runFor(400);
    await toast(page, '出发地已更新，下次会从这里出发').waitFor();
    assert.deepEqual((await cmds(p, 'travel_set_home')).map((c) => c.args), [{ label: '武汉', city: '武汉', lat: 30.59, lon: 114.31, source: 'manual' }]);
    await page.getByRole('button', { name: '让它出门' }).waitFor();
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });

  it('shows stage 4 as all unlocked, and a missing next stage as 0 to go', async () => {
    const s = torn(fx.second);
    assert.equal(s.travel.stage, 4);
    s.travel.todayVitality = 60;
    const p = await open(s);
    const { page } = p;
    assert.equal(await page.locator('.travel-departure > .travel-badge').textContent(), '成熟期 · 全球漫游');
    assert.equal(await page.locator('.travel-stage-head').textContent(), '全球漫游国内 + 世界地标');
    assert.equal(await page.locator('.travel-stage-next').textContent(), '已解锁全部旅行范围 · 今日活力达 56 点时有机会飞往世界地标');
    assert.equal(await page.locator('.travel-vitality').textContent(), '今日活力 60 · 成熟期');
    assert.equal(await speech(page).textContent(), '“小挎包收拾妥当啦！我现在是成熟期，点一下就能从家出发去全球漫游～”');

    // With receipts the need is 12, whatever the stage.
    await set(page, { ...s, travel: { ...s.travel, todayVitality: 11 } });
    await page.locator('.travel-tip span', { hasText: '今日活力 11（日常旅行需 12 点活力）· 完成约 3 次关怀就能出发' }).waitFor();
    assert.equal(await speech(page).textContent(), '“小挎包都收拾好啦！日常出发需要 12 点今日活力，照顾自己几次攒够了就去全球漫游～”');

    await set(page, { ...fx.home0, travel: { ...fx.home0.travel, stage: 1.7, nextStageVitality: null } });
    await page.locator('.travel-stage-next', { hasText: '按成长阶段自动解锁 · 再累计 0 活力升至「少年期」解锁「省内周边」' }).waitFor();
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });
});

describe('travel page: the trip', () => {
  it('follows the trip out and back on the page clock and settles it once it is due', async () => {
    const s = fx.away;
    const trip = s.travel.active;
    assert.equal(trip.status, 'away');
    const p = await open(s, { replies: { travel_settle: { error: '还没到回来的时间' } } });
    const { page } = p;
    const card = page.locator('.travel-transit');
    assert.equal(await card.getAttribute('data-transit-state'), 'outbound');
    assert.equal(await card.getAttribute('aria-label'), '旅途中：正在旅途中');
    assert.equal(await page.locator('.travel-root').getAttribute('data-travel-backdrop'), 'road-away');
    assert.equal(await page.locator('.travel-otter').getAttribute('data-sprite'), 'travelAway');
    await playedPicture(page, '.travel-otter', /otter-travel-away-loop-[\w-]{8}\.webp$/);
    assert.equal(await page.locator('.travel-transit .travel-kicker').textContent(), `旅行 · ${s.settings.nickname} · 正在旅途中`);
    assert.equal(await page.locator('.travel-trip .travel-panel-title').textContent(), '已经出发');
    assert.equal(await page.locator('.travel-trip .travel-badge').textContent(), '本地漫步 · ON THE WAY');
    assert.equal(await page.locator('.travel-progress-from').textContent(), '家');
    assert.equal(await page.locator('.travel-progress-to').textContent(), '未知风景');
    assert.equal(await page.locator('.travel-track-fill').getAttribute('style'), 'width: 10%;');
    assert.equal(await page.locator('.travel-trip-line').textContent(), '还有约 23 分钟 · 预计 15:27 回来');
    assert.equal(await speech(page).textContent(), '“刚背着小包沿着林间小路出发啦，正迎着微风替你去逛逛呢，你安心忙手头的事吧！”');
    assert.equal((await cmds(p, 'travel_settle')).length, 0);

    // 40 %: still out, the second line.
    await advance(page, 7.5 * 60_000, 30_000);
    await eventually(async () => assert.equal(await speech(page).textContent(), '“已经走出一大截路啦，路边的树影和微风都很舒服，回来给你带一张小票～”'));
    // 70 %: on the way home.
    await advance(page, 7.5 * 60_000, 30_000);
    await eventually(async () => {
      assert.equal(await card.getAttribute('data-transit-state'), 'returning');
      assert.equal(await page.locator('.travel-root').getAttribute('data-travel-backdrop'), 'road-home');
      assert.equal(await page.locator('.travel-trip .travel-panel-title').textContent(), '正在往回赶');
      assert.equal(await page.locator('.travel-trip .travel-badge').textContent(), 'HEADING HOME');
      assert.equal(await page.locator('.travel-progress-to').textContent(), '快到家啦');
      assert.equal(await page.locator('.travel-otter').getAttribute('data-sprite'), 'travelHome');
    });
    // The last minute, then back: the page settles it; a refusal waits for the next change.
    await advance(page, 7.5 * 60_000 - 30_000, 30_000);
    await eventually(async () => {
      assert.equal(await page.locator('.travel-trip-line').textContent(), '不到 1 分钟 · 预计 15:27 回来');
      assert.equal(await page.locator('.travel-track-fill').getAttribute('style'), 'width: 94%;');
    });
    await advance(page, 30_000, 1000);
    await eventually(async () => {
      assert.equal(await card.getAttribute('data-transit-state'), 'arrived');
      assert.equal(await page.locator('.travel-trip .travel-panel-title').textContent(), '它回来了，小票机已就绪');
      assert.equal(await page.locator('.travel-track-fill').getAttribute('style'), 'width: 100%;');
      assert.equal(await page.locator('.travel-trip-line').textContent(), '小票会告诉你它今天去了哪处真实风景。');
      assert.deepEqual((await cmds(p, 'travel_settle')).map((c) => c.args), [{ tripId: trip.id }]);
    });
    await advance(page, 3000, 1000);
    assert.equal((await cmds(p, 'travel_settle')).length, 1);
    assert.equal(await page.locator('.toast').count(), 0);
    // The host's snapshot says "due": a change, so it tries again.
    await set(page, { ...fx.arrived, now: s.now });
    await advance(page, 500, 250);
    await eventually(async () => assert.equal((await cmds(p, 'travel_settle')).length, 2));
    await page.getByRole('button', { name: '去打印小票' }).click();
    await eventually(async () => assert.equal((await cmds(p, 'travel_settle')).length, 3));
    assert.equal(await page.locator('.toast').count(), 0);
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });

  it('draws the page again on its clock only when what the trip shows changes', async () => {
    const p = await open(fx.away, { init: [watchRenders, '.travel-root'] });
    const { page } = p;
    await advance(page, 2000, 1000);
    const renders = () => page.evaluate(() => window.__renders);
    const before = await renders();
    assert.ok(before > 0, 'the watch sees the page render');
    // In 10 s of a 23-minute trip its bar moves a percent and its minutes left turn at most once each.
    await advance(page, 10_000, 1000);
    assert.ok((await renders()) - before <= 2, `the page drawn ${(await renders()) - before} times in 10 s of a trip`);
    await p.context.close();
  });

  it('opens on a returning trip and leaves for home with the small button', async () => {
    const s = fx.returning;
    const p = await open(s);
    const { page } = p;
    assert.equal(await page.locator('.travel-transit').getAttribute('data-transit-state'), 'returning');
    assert.equal(await page.locator('.travel-trip-line').textContent(), '还有约 5 分钟 · 预计 15:27 回来');
    assert.equal(await page.locator('.travel-track-fill').getAttribute('style'), 'width: 80%;');
    assert.equal(await speech(page).textContent(), '“逛得心满意足，正揣着路边拾到的小物迎面顺着小路往回赶呢，马上就能见到你啦！”');
    assert.equal(await page.getByRole('button', { name: '更换出发地' }).count(), 0);
    await page.getByRole('button', { name: '先回小家' }).click();
    await page.locator('.scene-root').waitFor();
    assert.equal((await cmds(p, 'travel_settle')).length, 0);
    await p.context.close();
  });

  it('settles an arrived trip at once, and a trip that starts hides the introduction', async () => {
    const s = clone(fx.arrived);
    assert.equal(s.travel.active.status, 'due');
    const p = await open(s);
    const { page } = p;
    assert.equal(await page.locator('.travel-transit').getAttribute('data-transit-state'), 'arrived');
    assert.equal(await page.locator('.travel-transit .travel-badge').textContent(), 'ARRIVED');
    assert.equal(await page.locator('.travel-root').getAttribute('data-travel-backdrop'), 'home');
    assert.equal(await speech(page).textContent(), '“我顺着木桥回来啦！挎包里揣着刚打出来的小票，快撕下来看看～”');
    await advance(page, 100, 250);
    await eventually(async () => assert.deepEqual((await cmds(p, 'travel_settle')).map((c) => c.args), [{ tripId: s.travel.active.id }]));
    await p.context.close();

    const q = await open({ ...clone(fx.noHome), travel: { ...fx.noHome.travel, introSeen: false } });
    await q.page.getByRole('button', { name: '好呀，我知道啦' }).waitFor();
    await set(q.page, { ...clone(fx.away), travel: { ...fx.away.travel, introSeen: false } });
    await q.page.locator('.travel-transit').waitFor();
    await advance(q.page, 100, 250);
    await eventually(async () => assert.deepEqual((await cmds(q, 'travel_set_intro_seen')).map((c) => c.args), [{}]));
    await set(q.page, { ...clone(fx.home0), travel: { ...fx.home0.travel, introSeen: false } });
    await q.page.getByRole('button', { name: '让它出门' }).waitFor();
    assert.equal(await q.page.getByRole('button', { name: '好呀，我知道啦' }).count(), 0);
    assert.equal((await cmds(q, 'travel_set_intro_seen')).length, 1);
    await q.context.close();
  });
});

describe('travel page: receipts', () => {
  const shownLocally = () => {
    const s = clone(fx.settled);
    s.receipt = { ...s.receipt, active: false, receipt: null };
    return s;
  };

  it('leaves a receipt the desktop window shows to that window', async () => {
    const s = fx.settled;
    assert.equal(s.receipt.active, true);
    assert.equal(s.receipt.receipt.tripId, s.travel.receipts[0].tripId);
    const p = await open(s);
    await advance(p.page, 3000, 250);
    assert.equal(await p.page.getByRole('dialog', { name: '旅行小票' }).count(), 0);
    // Closing the window later does not bring it back on this visit.
    await set(p.page, shownLocally());
    await advance(p.page, 500, 250);
    assert.equal(await p.page.getByRole('dialog', { name: '旅行小票' }).count(), 0);
    await p.context.close();
  });

  it('prints the new receipt, ignores Escape while printing, saves it and tears it off', async () => {
    const s = shownLocally();
    const r = s.travel.receipts[0];
    const p = await open(s, { replies: { receipt_save_image: '/home/u/Pictures/TideMark/t.png' } });
    const { page } = p;
    const dialog = page.getByRole('dialog', { name: '旅行小票' });
    await dialog.waitFor();
    assert.equal(await page.locator('.receipt-feed.feeding').count(), 1);
    assert.equal(await page.locator('.receipt-hand').textContent(), '放 进 小 票 册 里');
    assert.equal(await page.getByRole('button', { name: '撕下，收进小票册' }).count(), 0);
    assert.equal(await page.locator('.receipt-paper').count(), 1);
    assert.match(await page.locator('.receipt-paper').textContent(), new RegExp(r.place.name));
    await page.keyboard.press('Escape');
    assert.equal(await dialog.count(), 1);
    assert.equal(await page.locator('.travel-root').count(), 1);

    await advance(page, 2700, 250);
    await eventually(async () => assert.equal(await page.locator('.receipt-feed.feeding').count(), 0));
    await page.getByRole('button', { name: '保存小票图片' }).click();
    await toast(page, '已保存小票图片').waitFor();
    const [save] = await cmds(p, 'receipt_save_image');
    assert.equal(save.args.filename, `tidemark-trip-${String(r.no).padStart(4, '0')}.png`);

    await page.keyboard.press('Escape');
    assert.match(await page.locator('.receipt-overlay').getAttribute('class'), /tearing/);
    await page.keyboard.press('Escape');
    await advance(page, 460, 250);
    await eventually(async () => {
      assert.equal(await dialog.count(), 0);
      assert.deepEqual((await cmds(p, 'travel_tear')).map((c) => c.args), [{ tripId: r.tripId }]);
      assert.equal(await page.locator('.travel-root').count(), 1);
    });

    // The torn receipt does not come back; a newer one prints.
    await set(page, torn(s));
    await advance(page, 500, 250);
    assert.equal(await dialog.count(), 0);
    const second = clone(fx.second);
    second.travel.receipts[1].tornAt = second.now;
    await set(page, second);
    await dialog.waitFor();
    assert.match(await page.locator('.receipt-paper').textContent(), new RegExp(second.travel.receipts[0].place.name));
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });

  it('shows the newest untorn receipt again on every visit, at rest under reduced motion', async () => {
    const s = shownLocally();
    s.settings.access.reducedMotion = true;
    s.settings.access.fontScale = 140;
    const p = await open(s);
    const { page } = p;
    const dialog = page.getByRole('dialog', { name: '旅行小票' });
    await dialog.waitFor();
    assert.equal(await page.locator('.receipt-feed.feeding').count(), 0);
    assert.match(await page.locator('.receipt-overlay').getAttribute('class'), /large-text/);
    assert.equal(await page.locator('.receipt-hand').count(), 0);
    await page.getByRole('button', { name: '撕下，收进小票册' }).waitFor();
    // Snapshots every second change nothing.
    for (let i = 1; i <= 3; i++) await set(page, { ...s, now: s.now + i * 1000 });
    assert.equal(await dialog.count(), 1);

    await page.getByRole('button', { name: '撕下，收进小票册' }).click();
    await page.getByRole('button', { name: '撕下，收进小票册' }).click({ force: true }).catch(() => undefined);
    await advance(page, 500, 250);
    await eventually(async () => {
      assert.equal(await dialog.count(), 0);
      assert.equal((await cmds(p, 'travel_tear')).length, 1);
    });
    // Still untorn in the host's eyes: away and back shows it again.
    await page.keyboard.press('Escape');
    await page.locator('.scene-root').waitFor();
    await page.evaluate(() => window.__tideMock.emit('tide://navigate', { page: 'travel', param: null }));
    await dialog.waitFor();
    assert.equal(await page.locator('.receipt-feed.feeding').count(), 0);
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });
});

describe('travel page: the book, the box and Escape', () => {
  it('opens the ticket book and the souvenir box, and Escape closes the innermost first', async () => {
    const s = torn(fx.second);
    s.travel.collectibles[1].text = '<b>湖边</b>捡到的一张小纸船';
    const p = await open(s);
    const { page } = p;
    const tile = page.getByRole('button', { name: '打开路边收藏盒（已收 2 件标本）' });
    assert.equal(await tile.textContent(), '路边收藏2 件');
    assert.equal(await page.getByRole('button', { name: '翻开旅行票册（已收 2 张小票）' }).textContent(), '旅行票册2 张');

    await tile.click();
    const box = page.getByRole('dialog', { name: '路边收藏' });
    await box.waitFor();
    assert.equal(await box.locator('.travel-kicker').textContent(), 'ROADSIDE SPECIMENS');
    assert.equal(await box.locator('.travel-box-title').textContent(), `${s.settings.nickname}的路边收藏盒`);
    assert.equal(await box.locator('.travel-badge').textContent(), '共 2 件');
    const [c0, c1] = s.travel.collectibles;
    assert.deepEqual(await box.locator('.travel-specimen-name').allTextContents(), [c0.name, c1.name]);
    assert.deepEqual(await box.locator('.travel-specimen-place').allTextContents(), [`${c0.placeName} · 第 1 次`, `${c1.placeName} · 第 1 次`]);
    // The stock disclaimer is left out; an outside text is shown as text.
    assert.deepEqual(await box.locator('.travel-specimen-text').allTextContents(), ['<b>湖边</b>捡到的一张小纸船']);
    assert.equal(await box.locator('.travel-specimen-text b').count(), 0);
    assert.match(await box.locator(`.travel-specimen[data-family="${c0.family}"] img`).getAttribute('src'), /prop-pinecone/);
    assert.match(await box.locator(`.travel-specimen[data-family="${c1.family}"] img`).getAttribute('src'), /prop-stone/);
    await page.keyboard.press('Escape');
    assert.equal(await box.count(), 0);
    assert.equal(await page.locator('.travel-root').count(), 1);
    await tile.click();
    await box.waitFor();
    await page.locator('.travel-box-layer').click({ position: { x: 5, y: 5 } });
    assert.equal(await box.count(), 0);
    await tile.click();
    await box.getByRole('button', { name: '合上路边收藏盒' }).click();
    assert.equal(await box.count(), 0);

    // The ticket book from the nav item: Escape closes the book, not the page.
    await page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '票册' }).click();
    const book = page.getByRole('dialog', { name: '旅行票册' });
    await book.waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await book.count(), 0);
    assert.equal(await page.locator('.travel-root').count(), 1);
    await page.getByRole('button', { name: '翻开旅行票册（已收 2 张小票）' }).click();
    await book.getByRole('button', { name: '翻回《日记本》' }).click();
    await page.locator('.scene-root').waitFor();
    assert.equal(await page.locator('.travel-root').count(), 0);
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });

  it('shows an empty box, and Escape with nothing open goes home', async () => {
    const s = clone(fx.home0);
    const p = await open(s);
    const { page } = p;
    assert.equal(await page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '旅行' }).getAttribute('aria-current'), 'page');
    await page.getByRole('button', { name: '打开路边收藏盒（已收 0 件标本）' }).click();
    const box = page.getByRole('dialog', { name: '路边收藏' });
    assert.equal(
      await box.locator('.travel-box-empty p').textContent(),
      '盒子里还空着呢～等它顺着木桥替你逛完真实风景回来，路上拾到的小石头、落叶和票根都会收进这里。',
    );
    assert.equal(await box.locator('.travel-badge').textContent(), '共 0 件');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await page.locator('.scene-root').waitFor();
    // The nav leads to the diary and back here.
    await page.evaluate(() => window.__tideMock.emit('tide://navigate', { page: 'travel', param: null }));
    await page.locator('.travel-root').waitFor();
    await page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '小家' }).click();
    await page.locator('.scene-root').waitFor();
    assert.deepEqual(p.errors, []);
    await p.context.close();
  });
});

describe('travel page: its commands replayed through the harness', () => {
  it('the host takes the home, the start, the settlement and the tear as the page sends them', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'tide-travel-replay-'));
    const session = (lines) => {
      const input = lines.map((l) => JSON.stringify(l)).join('\n') + '\n';
      const out = execFileSync(harnessPath(), ['run', dir], { input, env: { ...process.env, ...CLOSED_SERVICES, TZ: 'Asia/Shanghai' } });
      return out.toString().trim().split('\n').filter(Boolean).map((l) => JSON.parse(l));
    };
    const sent = async (snapshot, name, act) => {
      const p = await open(snapshot);
      await act(p.page);
      await p.page.waitForFunction((n) => window.__tideMock.calls.some((c) => c.cmd === n), name);
      const [call] = await cmds(p, name);
      await p.context.close();
      return call.args;
    };
    try {
      const t0 = fx.noHome.now;
      const [, , , first] = session([{ now: t0 }, cmd('complete_onboarding'), cmd('travel_set_desktop_receipt', { enabled: false }),
        cmd('confirm_care', { types: ['water'], amountMl: 250, operationId: 'replay-1', note: null }), cmd('get_snapshot')]);
      const start = replyOf(first, 'get_snapshot');

      const home = await sent({ ...start, travel: { ...start.travel, introSeen: true } }, 'travel_set_home', async (page) => {
        await page.getByRole('button', { name: '杭州' }).click();
        await page.getByRole('button', { name: '从这儿出发' }).click();
      });
      const withHome = replyOf(session([{ now: t0 + 1000 }, cmd('travel_set_home', home)])[0], 'travel_set_home');
      assert.deepEqual(withHome.travel.home, { label: '杭州', city: '杭州', region: null, country: null, lat: 30.27, lon: 120.15, source: 'manual' });

      const go = await sent(withHome, 'travel_start_random', (page) => page.getByRole('button', { name: '让它出门' }).click());
      assert.deepEqual(Object.keys(go), ['nonce']);
      const started = replyOf(session([{ now: t0 + 2000 }, cmd('travel_start_random', go)])[0], 'travel_start_random');
      const trip = started.travel.active;
      assert.equal(trip.status, 'away');

      const back = { ...started, now: trip.endsAt + 1000 };
      const settle = await sent(back, 'travel_settle', () => undefined);
      assert.deepEqual(settle, { tripId: trip.id });
      const settled = replyOf(session([{ now: trip.endsAt + 1000 }, cmd('travel_settle', settle)])[0], 'travel_settle');
      const [receipt] = settled.travel.receipts;
      assert.equal(receipt.tripId, trip.id);

      const tear = await sent(settled, 'travel_tear', async (page) => {
        await advance(page, 2700, 250);
        await page.getByRole('button', { name: '撕下，收进小票册' }).click();
      });
      const after = replyOf(session([{ now: trip.endsAt + 5000 }, cmd('travel_tear', tear)])[0], 'travel_tear');
      assert.equal(after.travel.receipts[0].tornAt, trip.endsAt + 5000);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
