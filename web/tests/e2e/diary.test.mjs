// The diary book in mock mode on real snapshots taken from the harness.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { advance, eventually, leafTurn, local, openPage, startHarness, watchTurn } from './harness.mjs';
import { NOW, diaryDay, diaryGrowth, diaryLong, diaryRecords, diaryWeek, harnessPath } from './diary-fixtures.mjs';

const bin = harnessPath();
if (!bin) console.error('[tide] diary end-to-end tests skipped: no tide-harness built (scripts/build)');

// The commands the book sends; the scene's own start-up calls are left out.
const BOOK_COMMANDS = new Set(['create_backfill', 'revise_event', 'delete_event', 'reflection_save', 'goal_add', 'goal_done', 'goal_skip',
  'goal_archive', 'weekly_review', 'wish_respond', 'journey_start', 'journey_advance', 'set_display_item']);

describe('diary book', { skip: !bin }, () => {
  let h;
  const fx = {};
  before(async () => {
    h = await startHarness();
    fx.day = diaryDay(bin);
    fx.records = diaryRecords(bin);
    fx.week = diaryWeek(bin);
    fx.growth = diaryGrowth(bin);
    fx.long = diaryLong(bin);
  });
  after(async () => {
    await h?.close();
  });

  /** Opens the main window on a route parameter of the home scene. */
  async function openBook(f, param, { replies = {}, reducedMotion } = {}) {
    const o = await openPage(h, {
      clock: f.now,
      fixture: { snapshot: f.snapshot, replies, pendingRoute: param ? { page: 'life', param } : null },
      reducedMotion,
    });
    const book = o.page.getByRole('dialog', { name: '共用小册' });
    if (param) await book.waitFor();
    else await o.page.getByRole('navigation', { name: '主导航' }).waitFor();
    const made = async () => (await o.calls()).filter((c) => BOOK_COMMANDS.has(c.cmd));
    return { ...o, book, made };
  }

  it('opens each page by its route parameter, an alias or a navigate event', async () => {
    const cases = [
      ['book:home', '2026 年 12 月 14 日 · 周一'],
      ['book:review', '想做的小事'],
      ['book:growth', '留给纪念物的空白夹页'],
      ['book:memoir', '留给纪念物的空白夹页'],
      ['book:collection', '留给纪念物的空白夹页'],
      ['book:records', '完整记录与导出'],
    ];
    for (const [param, heading] of cases) {
      const { page, book, context, errors } = await openBook(fx.records, param);
      await book.getByRole('heading', { name: heading }).waitFor();
      assert.deepEqual(errors, [], param);
      await context.close();
    }
    // An older page name and a native navigate event land on the same book.
    const { page, book, context } = await openBook(fx.records, null);
    await page.evaluate(() => window.__tideMock.emit('tide://navigate', { page: 'records', param: null }));
    await book.getByRole('heading', { name: '完整记录与导出' }).waitFor();
    await book.getByRole('button', { name: '合上小册' }).click();
    assert.equal(await book.count(), 0);
    await page.evaluate(() => window.__tideMock.emit('tide://navigate', { page: 'record', param: 'evt_import' }));
    await book.getByRole('region', { name: '记录详情与更正' }).waitFor();
    assert.equal(await book.getByText('🔖 导入').count(), 1);
    await context.close();
  });

  it('opens the sheet on one record, or on the list when that record is gone', async () => {
    const one = await openBook(fx.records, 'book:record:evt_manual');
    const detail = one.book.getByRole('region', { name: '记录详情与更正' });
    await detail.waitFor();
    assert.equal(await detail.getByRole('heading').textContent(), '喝水 · 远眺');
    assert.match(await detail.textContent(), /✏️ 页边铅笔更正痕（1 次）12月14日 15:00 前曾记为：喝水（12月14日 11:30）/);
    await one.context.close();

    const gone = await openBook(fx.records, 'book:record:evt_nowhere');
    await gone.book.getByRole('region', { name: '关怀记录纸条' }).waitFor();
    assert.equal(await gone.book.getByRole('region', { name: '记录详情与更正' }).count(), 0);
    await gone.context.close();
  });

  it('files records by the day cut-off and turns pages by arrow key', async () => {
    const { page, book, context, made } = await openBook(fx.day, 'book:home');
    const log = book.getByRole('region', { name: '今日照顾手记' });
    await log.waitFor();
    // 02:30 with a cut-off of 4 belongs to Sunday.
    assert.deepEqual(await log.locator('.diary-log-time').allTextContents(), ['09:05', '10:40']);
    assert.deepEqual(await log.locator('.diary-log-text').allTextContents(), [
      '喝了一杯 330 ml 温水（<b>会后</b>）',
      '往窗外远处望了一会儿，还起身伸展了肩颈',
    ]);
    assert.equal(await book.locator('b').count(), 0);
    assert.equal(await book.locator('.diary-postmark').first().textContent(), '今日照顾 2 次');

    // The caret moves inside the note; the page stays.
    const note = book.getByRole('textbox', { name: '今日随笔' });
    await note.focus();
    await page.keyboard.press('ArrowLeft');
    await page.clock.runFor(900);
    assert.equal(await book.getByRole('heading', { level: 2 }).first().textContent(), '2026 年 12 月 14 日 · 周一');
    // Right on today's page does nothing.
    await book.getByRole('button', { name: '合上小册' }).focus();
    await page.keyboard.press('ArrowRight');
    await page.clock.runFor(900);
    assert.equal(await book.locator('.diary-leaf').count(), 0);

    await page.keyboard.press('ArrowLeft');
    await book.locator('.diary-leaf.is-prev').waitFor();
    assert.equal(await book.locator('.diary-leaf-label').textContent(), '12月13日');
    // The leaf starts to move once the day it turns to is drawn, two frames on.
    await page.clock.runFor(380);
    assert.equal(await book.getByRole('heading', { level: 2 }).first().textContent(), '2026 年 12 月 14 日 · 周一');
    await page.clock.runFor(60);
    await book.getByRole('heading', { name: '2026 年 12 月 13 日 · 周日' }).waitFor();
    const past = book.getByRole('region', { name: '往日照顾手记' });
    assert.deepEqual(await past.locator('.diary-log-time').allTextContents(), ['23:00', '02:30']);
    assert.equal(await book.getByRole('region', { name: '那天的随笔' }).locator('.diary-note-text').textContent(), '“散步时看到一只猫”');
    assert.equal(await book.getByText('心情章：不错').count(), 1);
    assert.equal(await book.locator('.diary-leaf').count(), 1);
    await page.clock.runFor(470);
    await eventually(async () => assert.equal(await book.locator('.diary-leaf').count(), 0));

    await book.getByRole('button', { name: '翻回今天' }).click();
    await page.clock.runFor(440);
    await book.getByRole('heading', { name: '2026 年 12 月 14 日 · 周一' }).waitFor();

    // Today's wish, answered together.
    assert.equal(await book.getByText('“傍晚一起看一会儿晚霞”').count(), 1);
    await book.getByRole('button', { name: '一起回应' }).click();
    // The note with a mood stamp.
    await note.fill('  今天喝水很准时  ');
    await book.getByRole('group', { name: '心情印章' }).getByRole('button', { name: '很好' }).click();
    await book.getByRole('button', { name: '记下这句' }).click();
    // The flash line waits in the scene's bubble until the book closes.
    await page.waitForFunction(() => window.__tideMock.calls.some((c) => c.cmd === 'reflection_save'));
    assert.deepEqual((await made()).map((c) => [c.cmd, c.args]), [
      ['wish_respond', { respond: true }],
      ['reflection_save', { date: '2026-12-14', text: '今天喝水很准时', mood: 'great' }],
    ]);
    await book.getByRole('button', { name: '合上小册' }).click();
    await page.getByText('帮你把今天这句心情妥妥夹进小册里啦～').waitFor();
    await context.close();
  });

  it("gives way to today's note written elsewhere, over words typed or kept from an earlier opening", async () => {
    const captured = '下午喝了一杯水，肩膀松了';
    const noteValue = (page) => page.evaluate(() => document.querySelector('textarea.diary-note-input')?.value);
    const capture = (page) => page.evaluate((s) => window.__tideMock.setSnapshot(s), fx.day.captured);
    const navigate = (page, to) => page.evaluate((p) => window.__tideMock.emit('tide://navigate', { page: p, param: null }), to);
    const reopen = async (page, book) => {
      await book.getByRole('button', { name: '合上小册' }).click();
      await book.waitFor({ state: 'detached' });
      await page.getByRole('button', { name: '翻翻小册' }).click();
      await book.getByRole('region', { name: '今日随笔与心情印章' }).waitFor();
    };
    for (const [how, write] of [
      // The capture lands while the words are on the open page.
      ['open page', (page) => capture(page)],
      // The words are kept over the book's closing; the note is written while the scene is away.
      ['kept words', async (page, book) => {
        await book.getByRole('button', { name: '合上小册' }).click();
        await navigate(page, 'settings');
        await page.getByRole('navigation', { name: '主导航' }).waitFor();
        await capture(page);
        await navigate(page, 'life');
        await page.getByRole('button', { name: '翻翻小册' }).click();
      }],
    ]) {
      const { page, book, context, made } = await openBook(fx.day, 'book:home');
      await book.getByRole('textbox', { name: '今日随笔' }).fill('我自己写的一句');
      await book.getByRole('group', { name: '心情印章' }).getByRole('button', { name: '很好' }).click();
      await write(page, book);
      await book.getByText('心情章：还行').waitFor();
      assert.equal(await noteValue(page), captured, how);
      await reopen(page, book);
      assert.equal(await noteValue(page), captured, how);
      assert.equal(await book.getByText('心情章：还行').count(), 1, how);
      // Saving now keeps the capture's words, not the ones that gave way.
      await book.getByRole('button', { name: '改这句' }).click();
      await page.waitForFunction(() => window.__tideMock.calls.some((c) => c.cmd === 'reflection_save'));
      assert.deepEqual((await made()).map((c) => [c.cmd, c.args]), [['reflection_save', { date: '2026-12-14', text: captured, mood: 'ok' }]], how);
      await context.close();
    }
  });

  it("writes on after today's note and keeps an unsaved edit when the book closes, until it is saved", async () => {
    const written = '下午喝了一杯水，肩膀松了';
    const withNote = { now: NOW, snapshot: fx.day.captured };
    const noteValue = (page) => page.evaluate(() => document.querySelector('textarea.diary-note-input')?.value);
    for (const [how, close] of [
      ['合上小册', (page, book) => book.getByRole('button', { name: '合上小册' }).click()],
      ['Escape', (page) => page.keyboard.press('Escape')],
    ]) {
      const { page, book, context, made } = await openBook(withNote, 'book:home');
      // The area takes the focus on opening, with the caret after the words.
      await page.waitForFunction(() => document.activeElement?.matches('textarea.diary-note-input'));
      await page.keyboard.type('，晚上散步');
      assert.equal(await noteValue(page), `${written}，晚上散步`, how);
      await book.getByRole('group', { name: '心情印章' }).getByRole('button', { name: '很好' }).click();
      await close(page, book);
      await book.waitFor({ state: 'detached' });
      await page.getByRole('button', { name: '翻翻小册' }).click();
      await book.getByText('心情章：很好').waitFor();
      assert.equal(await noteValue(page), `${written}，晚上散步`, how);
      // Saved, the words are the note's: the next opening shows the stored note.
      await book.getByRole('button', { name: '改这句' }).click();
      await page.waitForFunction(() => window.__tideMock.calls.some((c) => c.cmd === 'reflection_save'));
      assert.deepEqual((await made()).map((c) => c.args), [{ date: '2026-12-14', text: `${written}，晚上散步`, mood: 'great' }], how);
      await close(page, book);
      await book.waitFor({ state: 'detached' });
      await page.getByRole('button', { name: '翻翻小册' }).click();
      await book.getByText('心情章：还行').waitFor();
      assert.equal(await noteValue(page), written, how);
      await context.close();
    }
  });

  it("offers in a quick capture only what it can record, and says when it would replace today's note", async () => {
    const withCapture = (snap) => {
      const s = structuredClone(snap);
      s.ai = { ...s.ai, ready: true };
      s.settings.ai = { ...s.settings.ai, features: { ...(s.settings.ai?.features ?? {}), quickCapture: true, ambientCopy: false } };
      return { now: NOW, snapshot: s };
    };
    const proposal = (p) => ({ otterReply: '收到', careTypes: [], waterMl: null, reflectionText: null, mood: null, goals: [], suggestRestMin: null, ...p });
    const cases = [
      {
        name: 'an amount with no kinds is water',
        snap: fx.day.snapshot,
        proposal: proposal({ waterMl: 300 }),
        choices: ['记下照顾：喝水 · 300 mL'],
        sent: [['confirm_care', { types: ['water'], amountMl: 300 }]],
      },
      {
        name: 'no goals and no text offer neither',
        snap: fx.day.snapshot,
        proposal: proposal({ careTypes: ['eyes'], reflectionText: '' }),
        choices: ['记下照顾：远眺'],
        sent: [['confirm_care', { types: ['eyes'], amountMl: null }]],
      },
      {
        name: "today's note written",
        snap: fx.day.captured,
        proposal: proposal({ reflectionText: '眼睛有点酸', mood: 'low', goals: ['早点睡'] }),
        choices: ['写成今日随笔：“眼睛有点酸” · 心情章 有点低', '记下小事：早点睡'],
        replaced: true,
        sent: [
          ['reflection_save', { date: '2026-12-14', text: '眼睛有点酸', mood: 'low' }],
          ['goal_add', { text: '早点睡', scope: 'day' }],
        ],
      },
      // Only a rest to go to: no button that could record nothing.
      { name: 'a rest alone', snap: fx.day.snapshot, proposal: proposal({ suggestRestMin: 5 }), choices: [] },
    ];
    const hint = '今天已经写过随笔，保存会更新它。';
    for (const c of cases) {
      const { page, book, context, calls } = await openBook(withCapture(c.snap), 'book:home', { replies: { ai_quick_capture_parse: c.proposal } });
      await book.getByRole('button', { name: /随手说一句/ }).click();
      await book.getByRole('textbox', { name: '随手说一句' }).fill('随口一句');
      await book.getByRole('button', { name: '帮我归置一下' }).click();
      await book.getByText('“收到”').waitFor();
      const choices = book.locator('.diary-capture-choice');
      assert.deepEqual(await choices.allTextContents(), c.choices, c.name);
      assert.deepEqual(await choices.getByRole('checkbox').evaluateAll((els) => els.map((e) => e.checked)), c.choices.map(() => true), c.name);
      assert.equal(await book.getByText(hint).count(), c.replaced ? 1 : 0, c.name);
      if (c.replaced) {
        // The sentence goes with the tick.
        const box = choices.filter({ hasText: '写成今日随笔' }).getByRole('checkbox');
        await box.uncheck();
        assert.equal(await book.getByText(hint).count(), 0);
        await box.check();
        await book.getByText(hint).waitFor();
      }
      if (c.choices.length === 0) {
        const actions = await book.locator('.diary-capture-actions').getByRole('button').allTextContents();
        assert.deepEqual(actions, ['去暖屋歇 5 分钟', '先不记'], c.name);
        await context.close();
        continue;
      }
      await book.getByRole('button', { name: '确认记入今日' }).click();
      // Applied, the capture folds back to its toggle.
      await book.getByRole('button', { name: /随手说一句/ }).waitFor();
      const sent = (await calls()).filter((x) => ['confirm_care', 'reflection_save', 'goal_add'].includes(x.cmd));
      assert.deepEqual(
        sent.map((x) => [x.cmd, Object.fromEntries(Object.entries(x.args).filter(([k]) => k !== 'operationId' && k !== 'id'))]),
        c.sent,
        c.name,
      );
      assert.equal(await book.getByText('先勾选至少一样要记下的内容吧').count(), 0, c.name);
      await context.close();
    }
  });

  it("turns the day's leaf at 20 poses a second or more, its date never drawn mirrored", async () => {
    const { page, book, context } = await openBook(fx.day, 'book:home');
    await book.getByRole('button', { name: '合上小册' }).focus();
    for (const [key, dir] of [['ArrowLeft', 'prev'], ['ArrowRight', 'next']]) {
      await page.keyboard.press(key);
      await book.locator(`.diary-leaf.is-${dir}`).waitFor();
      const turn = await leafTurn(page, `.diary-leaf.is-${dir}`, '.diary-leaf-label');
      assert.ok(turn.shown > 0 && turn.changes.length >= 10, `${dir}: ${JSON.stringify(turn)}`);
      assert.deepEqual(turn.mirrored, [], `${dir}: the date drawn on the leaf's back`);
      assert.ok(turn.held <= 50, `${dir}: a pose held ${turn.held} ms`);
      await page.clock.runFor(900);
      await eventually(async () => assert.equal(await book.locator('.diary-leaf').count(), 0));
    }
    await context.close();
  });

  it('builds the day turned to before its leaf moves, shows it halfway and keeps the focus where a turn leaves it', async () => {
    const { page, book, context } = await openBook(fx.day, 'book:home');
    const shown = () =>
      page.evaluate(() => [...document.querySelectorAll('.diary-title')].filter((e) => getComputedStyle(e).visibility === 'visible').map((e) => e.textContent));
    const today = '2026 年 12 月 14 日 · 周一';
    const before = '2026 年 12 月 13 日 · 周日';
    // Back by the link, which keeps the focus for the next turn; forward by the key, to today,
    // whose note takes the focus.
    for (const [go, from, to, focused] of [
      [() => book.getByRole('button', { name: '翻到前一天（12月13日）' }).click(), today, before, '翻到前一天（12月12日）'],
      [() => page.keyboard.press('ArrowRight'), before, today, '今日随笔'],
    ]) {
      const watch = await watchTurn(page, '.diary-page', '.diary-leaf', '*');
      await go();
      await book.locator('.diary-leaf').waitFor();
      await advance(page, 300, 100);
      assert.deepEqual(await shown(), [from]);
      await advance(page, 200, 100);
      assert.deepEqual(await shown(), [to]);
      await advance(page, 600, 200);
      await book.locator('.diary-leaf').waitFor({ state: 'detached' });
      assert.equal(await book.locator('.diary-title').count(), 1);
      const turn = await watch.built();
      assert.ok(turn.leafSeen, JSON.stringify(turn));
      assert.deepEqual(turn.midTurn, [], 'elements built while the leaf turned');
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent), focused);
    }
    await context.close();
  });

  it('applies a page turn at once with reduced motion', async () => {
    const { page, book, context } = await openBook(fx.day, 'book:home', { reducedMotion: 'reduce' });
    await page.evaluate((s) => window.__tideMock.setSnapshot({ ...s, settings: { ...s.settings, access: { ...s.settings.access, reducedMotion: true } } }), fx.day.snapshot);
    await book.getByRole('button', { name: '翻到前一天（12月13日）' }).click();
    await book.getByRole('heading', { name: '2026 年 12 月 13 日 · 周日' }).waitFor();
    assert.equal(await book.locator('.diary-leaf').count(), 0);
    await context.close();
  });

  it('shows every source, the length of a record and the correction mark', async () => {
    const { book, context } = await openBook(fx.records, 'book:records');
    const strips = book.getByRole('region', { name: '关怀记录纸条' }).getByRole('button');
    await strips.first().waitFor();
    assert.equal(await book.locator('.records-count').textContent(), '共 9 条真实记录');
    assert.deepEqual(await book.locator('.records-strip-source').allTextContents(), [
      '手动记录',
      '手动记录',
      '离开后确认',
      '引导后确认',
      '系统检测 · 用户补充确认',
      '系统检测 · 离开后确认',
      '待确认',
      '系统检测 · 待确认',
      '导入',
    ]);
    assert.equal(await book.locator('.records-strip-mark').count(), 1);
    await book.getByRole('button', { name: /^活动\s*12月14日 12:00 · “拉伸”/ }).click();
    assert.equal(await book.locator('.records-tag').first().textContent(), '🗓️ 12月14日 12:00 · 持续 10 分钟');
    await book.getByRole('button', { name: '回记录纸条' }).click();
    await book.getByRole('group', { name: '按关怀类型筛选' }).getByRole('button', { name: '远眺' }).click();
    assert.equal(await strips.count(), 4);
    await context.close();
  });

  it('refuses bad back-fills with nothing sent, and shows a native refusal unchanged', async () => {
    const { page, book, context, made } = await openBook(fx.records, 'book:records', {
      replies: { create_backfill: { error: '单次水量需在 1—2000 毫升之间' } },
    });
    await book.getByRole('button', { name: '补记一笔' }).click();
    const panel = book.getByRole('region', { name: '补记一次关怀' });
    const time = panel.getByLabel('大概是什么时候');
    assert.equal(await time.inputValue(), '2026-12-14T14:30');
    assert.deepEqual(await panel.getByRole('group', { name: '补记快捷杯量' }).getByRole('button').allTextContents(), ['150 ml', '我的杯 250ml', '350 ml', '500 ml']);

    await panel.getByRole('checkbox', { name: '喝水' }).uncheck();
    await panel.getByRole('button', { name: '夹进小册' }).click();
    assert.equal(await panel.getByRole('alert').textContent(), '至少选一项要补记的关怀');
    await panel.getByRole('checkbox', { name: '喝水' }).check();
    // The next whole minute is within 60 s of now; two minutes on is the future.
    await time.fill('2026-12-14T15:02');
    await panel.getByRole('button', { name: '夹进小册' }).click();
    assert.equal(await panel.getByRole('alert').textContent(), '补记时间请选在现在之前');
    assert.deepEqual(await made(), []);

    await time.fill('2026-12-14T15:01');
    await panel.getByLabel('水量（毫升）').fill('25000');
    await panel.getByLabel('备忘一句（可选）').fill(' 会后 ');
    await panel.getByRole('button', { name: '夹进小册' }).click();
    await panel.getByText('单次水量需在 1—2000 毫升之间').waitFor();
    assert.deepEqual((await made()).map((c) => [c.cmd, c.args]), [
      ['create_backfill', { types: ['water'], startTime: local(2026, 12, 14, 15, 1), endTime: local(2026, 12, 14, 15, 1), amountMl: 25000, note: '会后' }],
    ]);
    // Nothing changed: the sheet still counts nine.
    assert.equal(await book.locator('.records-count').textContent(), '共 9 条真实记录');

    // A 330 ml cup is not refused by the field's step; an empty amount goes as null.
    await page.evaluate(() => window.__tideMock.setReply('create_backfill', window.__TIDE_MOCK_FIXTURE__.snapshot));
    await panel.getByRole('button', { name: '半小时前' }).click();
    await panel.getByLabel('水量（毫升）').fill('330');
    await panel.getByRole('button', { name: '夹进小册' }).click();
    await page.getByText('已轻轻补记进小册').waitFor();
    assert.equal(await book.getByRole('region', { name: '补记一次关怀' }).count(), 0);
    await book.getByRole('button', { name: '补记一笔' }).click();
    await panel.getByRole('button', { name: '一小时前' }).click();
    await panel.getByLabel('水量（毫升）').fill('');
    await panel.getByRole('button', { name: '夹进小册' }).click();
    await page.getByText('已轻轻补记进小册').first().waitFor();
    const sent = (await made()).slice(1).map((c) => c.args);
    assert.deepEqual(sent, [
      { types: ['water'], startTime: local(2026, 12, 14, 14, 30), endTime: local(2026, 12, 14, 14, 30), amountMl: 330, note: '会后' },
      { types: ['water'], startTime: local(2026, 12, 14, 14, 0), endTime: local(2026, 12, 14, 14, 0), amountMl: null, note: null },
    ]);
    await context.close();
  });

  it('corrects a record keeping its start and length, and removes one', async () => {
    const { page, book, context, made } = await openBook(fx.records, 'book:records', { replies: { revise_event: { error: '找不到这条记录' } } });
    await book.getByRole('button', { name: /^活动\s*12月14日 12:00/ }).click();
    await book.getByRole('button', { name: '更正这条' }).click();
    const detail = book.getByRole('region', { name: '记录详情与更正' });
    // Only the note changes: the record keeps its exact start and its 10 minutes.
    await detail.getByLabel('备注').fill('肩颈拉伸');
    await detail.getByRole('button', { name: '保存更正' }).click();
    await detail.getByText('找不到这条记录').waitFor();
    const rec = fx.records.snapshot.events.find((e) => e.note === '拉伸');
    // Moved by an hour and water added: the length stays, an empty amount is null.
    await detail.getByLabel('发生时间').fill('2026-12-14T13:00');
    await detail.getByRole('checkbox', { name: '喝水' }).check();
    await detail.getByRole('button', { name: '保存更正' }).click();
    await detail.getByText('找不到这条记录').waitFor();
    assert.deepEqual((await made()).map((c) => c.args), [
      { id: rec.id, types: ['movement'], startTime: rec.startTime, endTime: rec.endTime, amountMl: null, note: '肩颈拉伸' },
      { id: rec.id, types: ['water', 'movement'], startTime: local(2026, 12, 14, 13), endTime: local(2026, 12, 14, 13, 10), amountMl: null, note: '肩颈拉伸' },
    ]);

    await detail.getByRole('button', { name: '取消' }).click();
    await detail.getByRole('button', { name: '抹掉' }).click();
    await detail.getByRole('button', { name: '确认抹掉' }).click();
    await page.getByText('已从记录里轻轻抹掉这条').waitFor();
    assert.deepEqual((await made()).at(-1), { cmd: 'delete_event', args: { id: rec.id } });
    await book.getByRole('region', { name: '关怀记录纸条' }).waitFor();
    await context.close();
  });

  it('asks weekly_review once per week and count, and adds a goal', async () => {
    const { page, book, context, made } = await openBook(fx.week, 'book:review', { replies: { weekly_review: fx.week.review } });
    await book.getByText('0 / 7 天').waitFor();
    const figures = book.locator('.diary-figures');
    assert.match(await figures.textContent(), /本周关怀2 次.*共 500 mL/);
    const bars = book.getByRole('region', { name: '每日饮水与用机趋势' });
    assert.deepEqual(await bars.locator('.diary-bar-label').allTextContents(), ['周一', '周二', '周三', '周四', '周五', '周六', '周日']);
    assert.equal(await bars.locator('.diary-bar-track').first().getAttribute('title'), `饮水 500 / ${fx.week.review.days[0].waterGoalMl ?? 1700} mL`);
    assert.match(await book.getByRole('region', { name: '本周留下的句子与心情章' }).textContent(), /^本周留下的句子与心情章12月14日 · 很好：“今天很顺”$/);
    assert.deepEqual(await book.getByRole('region', { name: '这周做到的小事' }).locator('.diary-goal-text').allTextContents(), ['给家里打电话']);
    assert.deepEqual(await book.getByRole('region', { name: '还留着的' }).locator('.diary-goal-text').allTextContents(), ['早点躺下', '整理书桌']);

    // New snapshots with the same records ask nothing; another goal asks again.
    for (let i = 1; i <= 3; i++) await page.evaluate(([s, t]) => window.__tideMock.setSnapshot({ ...s, now: t }), [fx.week.snapshot, NOW + i * 1000]);
    await page.clock.runFor(3000);
    assert.deepEqual((await made()).map((c) => c.cmd), ['weekly_review']);
    await book.getByRole('button', { name: '这周' }).click();
    const field = book.getByRole('textbox', { name: '想做的小事' });
    assert.equal(await field.getAttribute('placeholder'), '写一件这周想为自己做的小事…');
    await field.fill(' 周末去公园 ');
    await field.press('Enter');
    await page.waitForFunction(() => document.querySelector('input[aria-label="想做的小事"]')?.value === '');
    const add = (await made()).at(-1);
    assert.equal(add.cmd, 'goal_add');
    assert.match(add.args.id, /^goal-\d+-[0-9a-z]+$/);
    assert.deepEqual({ ...add.args, id: 'x' }, { id: 'x', text: '周末去公园', scope: 'week' });
    const more = structuredClone(fx.week.snapshot);
    more.goals.push({ id: 'goal-new', text: '周末去公园', scope: 'week', createdAt: NOW, doneAt: null, archivedAt: null, dueDate: '2026-12-20' });
    await page.evaluate((s) => window.__tideMock.setSnapshot(s), more);
    await page.waitForFunction(() => window.__tideMock.calls.filter((c) => c.cmd === 'weekly_review').length === 2);

    await page.evaluate((r) => window.__tideMock.setReply('weekly_review', r), fx.week.lastWeek);
    await book.getByRole('button', { name: '← 上周' }).click();
    await book.getByRole('heading', { name: '12月7日 — 12月13日' }).waitFor();
    await book.getByText('4 / 7 天').waitFor();
    assert.match(await figures.textContent(), /本周关怀14 次.*共 9500 mL/);
    assert.deepEqual((await made()).filter((c) => c.cmd === 'weekly_review').map((c) => c.args.weekStart), ['2026-12-14', '2026-12-14', '2026-12-07']);
    // The goal written last week is open there too.
    assert.deepEqual(await book.getByRole('region', { name: '还留着的' }).locator('.diary-goal-text').allTextContents(), ['整理书桌']);
    await book.getByRole('button', { name: '删除小事 整理书桌' }).click();
    assert.deepEqual((await made()).at(-1), { cmd: 'goal_archive', args: { id: 'goal-last-week' } });
    await context.close();
  });

  it('prints the week shown from the weekly page', async () => {
    const { page, book, context, calls } = await openBook(fx.week, 'book:review', { replies: { weekly_review: fx.week.review } });
    await book.getByText('0 / 7 天').waitFor();
    await page.evaluate((r) => window.__tideMock.setReply('weekly_review', r), fx.week.lastWeek);
    await book.getByRole('button', { name: '← 上周' }).click();
    await book.getByRole('heading', { name: '12月7日 — 12月13日' }).waitFor();
    await book.getByRole('button', { name: '打印本周小票' }).click();
    await page.clock.runFor(4000);
    await page.waitForFunction(() => window.__tideMock.calls.some((c) => c.cmd === 'receipt_print_weekly'));
    const printed = (await calls()).filter((c) => c.cmd === 'receipt_print_weekly');
    assert.deepEqual(printed.map((c) => c.args), [{ weekStart: '2026-12-07' }]);
    await context.close();
  });

  it('shows a failed review as an empty week', async () => {
    const { book, context } = await openBook(fx.week, 'book:review', { replies: { weekly_review: { error: '周起始日期格式应为 YYYY-MM-DD' } } });
    await book.getByText('0 / 7 天').waitFor();
    assert.match(await book.locator('.diary-figures').textContent(), /本周关怀0 次.*共 0 mL/);
    assert.equal(await book.getByRole('region', { name: '每日饮水与用机趋势' }).count(), 0);
    await context.close();
  });

  it('grows: a finished stage, letters by status, and a letter read on from its reply', async () => {
    assert.deepEqual(fx.growth.failures, []);
    const next = structuredClone(fx.growth.snapshot);
    const hw = next.growth.journeys.find((j) => j.id === 'home_window');
    Object.assign(hw, { step: 1, choices: ['给它倒半杯水', '把它洗干净收进柜子'], prompt: '桌上放着一只旧杯子。想做什么？' });
    const { page, book, context, made } = await openBook(fx.growth, 'book:growth', { replies: { journey_advance: next } });
    const left = book.getByRole('region', { name: '成长贴纸与瞬间' });
    await left.waitFor();
    assert.match(await left.textContent(), /窗台那一小块位置还留着，摸上去仍然是暖的。/);
    const letters = book.getByRole('region', { name: '已解锁的旧日信笺' });
    assert.deepEqual(await letters.locator('.keepsake-envelope-status').allTextContents(), ['已读完', '读到第 1 / 4 页']);

    // A finished letter opens without a command and shows its result.
    await letters.getByRole('button', { name: /已读完/ }).click();
    await book.getByText('本章已读完').waitFor();
    assert.deepEqual(await made(), []);
    await book.getByRole('button', { name: '收好信笺' }).click();

    await letters.getByRole('button', { name: /读到第 1 \/ 4 页/ }).click();
    await book.getByText('第 1 / 4 页').waitFor();
    assert.equal(await book.locator('.journey-map-walked').count(), 0);
    await book.getByRole('button', { name: '翻到下一页' }).click();
    await book.getByText('第 2 / 4 页').waitFor();
    assert.equal(await book.locator('.journey-map-walked').count(), 1);
    assert.deepEqual(await made(), [{ cmd: 'journey_advance', args: { id: 'home_window', choice: null } }]);
    // A choice is needed on this page.
    assert.equal(await book.getByRole('button', { name: '给它倒半杯水' }).count(), 1);
    await context.close();
  });

  it('reviews a keepsake and places it by the mat, asking first when another one is there', async () => {
    const placed = structuredClone(fx.growth.snapshot);
    placed.displayCollectionId = 'souv_trip_river';
    const { page, book, context, made } = await openBook(fx.growth, 'book:growth', { replies: { set_display_item: placed } });
    await book.getByRole('button', { name: /河边的圆石子/ }).click();
    await book.getByText('被水磨得很圆，放在手心里刚好。').waitFor();
    await book.getByRole('button', { name: '翻看当时的故事' }).click();
    await book.getByText('短途走完，没有发生大事，但回来后房间显得轻了一点。').waitFor();
    // Not a forest find: no map.
    assert.equal(await book.getByRole('button', { name: '展开手绘地图' }).count(), 0);
    await book.getByRole('button', { name: '摆在垫子边' }).click();
    await page.getByText('嘿嘿，已经摆在垫子边啦，低头就能瞧见～').waitFor();
    assert.equal(await book.count(), 0);
    assert.deepEqual(await made(), [{ cmd: 'set_display_item', args: { id: 'souv_trip_river' } }]);
    await context.close();

    // With the pebble by the mat, placing the river stone asks first.
    const shown = { now: fx.growth.now, snapshot: structuredClone(fx.growth.snapshot) };
    shown.snapshot.displayCollectionId = 'souv_stage_0';
    const o = await openBook(shown, 'book:growth', { replies: { set_display_item: { error: '这件物件还没有真正获得' } } });
    await o.book.getByRole('button', { name: /河边的圆石子/ }).click();
    await o.book.getByRole('button', { name: '摆在垫子边' }).click();
    await o.book.getByText('垫边已经放着一枚晒暖的鹅卵石，要换成河边的圆石子吗？').waitFor();
    await o.book.getByRole('button', { name: '先不换' }).click();
    assert.deepEqual(await o.made(), []);
    await o.book.getByRole('button', { name: '摆在垫子边' }).click();
    await o.book.getByRole('button', { name: '换这件' }).click();
    // A native refusal shows unchanged and the book stays open.
    await o.book.getByRole('alert').getByText('这件物件还没有真正获得').waitFor();
    assert.deepEqual(await o.made(), [{ cmd: 'set_display_item', args: { id: 'souv_trip_river' } }]);
    await o.context.close();
  });

  it('unfolds the hand-drawn map of a forest find with its trail notes', async () => {
    const f = { now: fx.growth.now, snapshot: structuredClone(fx.growth.snapshot) };
    f.snapshot.growth.collection.push({ id: 'souv_special_forest', kind: 'souvenir', title: '林间的松果', text: '带着一点松脂的味道。', at: fx.growth.now, sourceId: 'trip_river', souvenir: true });
    const { book, context, made } = await openBook(f, 'book:growth');
    await book.getByRole('button', { name: /林间的松果/ }).click();
    await book.getByRole('button', { name: '展开手绘地图' }).click();
    await book.getByRole('img', { name: '旅程地图：城南的小河边' }).waitFor();
    assert.deepEqual(await book.locator('.scene-keepsake-trail li').allTextContents(), ['下游的芦苇丛', '在石阶上坐一会儿']);
    // The map stands at the journey's last stop.
    assert.equal(await book.locator('.keepsake-detail .journey-map-point.is-now').count(), 1);
    await book.getByRole('button', { name: '收起手绘地图' }).click();
    assert.equal(await book.locator('.scene-keepsake-trail').count(), 0);
    assert.deepEqual(await made(), []);
    await context.close();
  });

  it('opens a stage card over the scene that starts and advances the experience', async () => {
    const { page, book, context, made } = await openBook(fx.growth, 'book:growth', {
      replies: { journey_start: { error: '还没有满足进入条件' } },
    });
    const polaroid = book.locator('.growth-polaroid', { hasText: '学会了自己倒水' });
    await polaroid.getByRole('button', { name: '一起做' }).click();
    const card = page.getByRole('dialog', { name: '学会了自己倒水' });
    await card.waitFor();
    assert.equal(await book.count(), 0);
    await card.getByRole('alert').getByText('还没有满足进入条件').waitFor();
    await page.evaluate(() => window.__tideMock.setReply('journey_start', window.__TIDE_MOCK_FIXTURE__.snapshot));
    await card.getByRole('button', { name: '再试一次' }).click();
    await card.getByRole('button', { name: '接着往下看' }).click();
    assert.deepEqual((await made()).map((c) => [c.cmd, c.args]), [
      ['journey_start', { id: 'stage_1' }],
      ['journey_start', { id: 'stage_1' }],
      ['journey_advance', { id: 'stage_1', choice: null }],
    ]);
    await context.close();
  });

  it('pages through ten thousand records, newest first', async () => {
    const { book, context } = await openBook(fx.long, 'book:records');
    const strips = book.getByRole('region', { name: '关怀记录纸条' }).locator('.records-strip');
    await strips.first().waitFor();
    assert.equal(await book.locator('.records-count').textContent(), '共 10000 条真实记录');
    assert.equal(await strips.count(), 60);
    assert.equal(await book.locator('.records-pager-at').textContent(), '第 1 / 167 页');
    assert.equal(await book.getByRole('button', { name: '较新的纸条' }).isDisabled(), true);
    const first = await strips.first().textContent();
    await book.getByRole('button', { name: '更早的纸条' }).click();
    assert.equal(await book.locator('.records-pager-at').textContent(), '第 2 / 167 页');
    assert.notEqual(await strips.first().textContent(), first);
    await book.getByRole('group', { name: '按关怀类型筛选' }).getByRole('button', { name: '活动' }).click();
    assert.equal(await book.locator('.records-pager-at').textContent(), '第 1 / 34 页');
    await context.close();
  });
});
