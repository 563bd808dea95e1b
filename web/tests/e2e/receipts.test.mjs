import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { advance, eventually, leafTurn, openPage, startHarness, watchTurn } from './harness.mjs';
import { receiptFixtures } from './receipt-fixtures.mjs';
import { harnessPath } from '../../scripts/harness-fixtures.mjs';

let h;
let fx;
before(async () => {
  h = await startHarness();
  fx = receiptFixtures();
});
after(async () => {
  await h?.close();
});

/**
 * Runs the page's command calls through `tide-harness run` on a fresh data folder with its
 * own home, at the fixtures' time; returns the answers and the home.
 */
function replay(calls, now) {
  const home = mkdtempSync(join(tmpdir(), 'tide-receipt-home-'));
  const input = [{ now }, ...calls.map(({ cmd, args }) => ({ cmd, args }))].map((l) => JSON.stringify(l)).join('\n') + '\n';
  const out = execFileSync(harnessPath(), ['run', join(home, 'data')], {
    input,
    env: { ...process.env, HOME: home, TZ: 'Asia/Shanghai', TIDE_WELL_TELEMETRY: '0' },
    maxBuffer: 64 << 20,
  });
  return { home, answers: out.toString().trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) };
}

const openReceipt = (fixture, opts = {}) =>
  openPage(h, { hash: 'receipt', clock: fixture.snapshot.now, fixture, viewport: { width: 420, height: 900 }, ...opts });

const commands = async (calls, name) => (await calls()).filter((c) => c.cmd === name);

function pngInfo(dataUrl) {
  const b = Buffer.from(dataUrl.slice('data:image/png;base64,'.length), 'base64');
  return { signature: b.subarray(0, 8).toString('hex'), width: b.readUInt32BE(16), height: b.readUInt32BE(20) };
}

// Longer than the narrow window is wide, as a real album path is.
const SAVED_AT = '/home/tuantuan/Pictures/TideMark/tidemark-offwork-2026-12-14.png';

describe('receipt window in mock mode', () => {
  it('prints the off-work paper, then offers its actions, saves a PNG of the paper and tears with torn', async () => {
    const { page, calls, errors, context } = await openReceipt({ snapshot: fx.offwork, replies: { receipt_save_image: SAVED_AT } });
    await page.locator('.receipt-paper.offwork-paper.printing').waitFor();
    assert.equal(await page.locator('.receipt-feed.feeding').count(), 1);
    assert.equal(await page.getByRole('group', { name: '小票操作' }).count(), 0);
    // Snapshots every second neither restart the print nor rebuild the paper.
    await page.locator('.receipt-paper').evaluate((el) => (el.dataset.mark = 'first'));
    for (let i = 1; i <= 3; i++) {
      await page.evaluate(([s, i]) => window.__tideMock.setSnapshot({ ...s, now: s.now + i * 1000 }), [fx.offwork, i]);
      await advance(page, 1000);
    }
    assert.equal(await page.locator('.receipt-paper').getAttribute('data-mark'), 'first');
    await page.getByRole('group', { name: '小票操作' }).waitFor();
    assert.equal(await page.locator('.receipt-paper.printing').count(), 0);
    assert.equal(await page.locator('.receipt-printer-label').textContent(), 'TideMark · 今日收工');

    await page.getByRole('button', { name: '保存小票图片' }).click();
    await page.getByText('已保存小票图片').waitFor();
    assert.equal(await page.getByRole('button', { name: '在文件管理器中显示' }).count(), 1);
    const [save] = await commands(calls, 'receipt_save_image');
    assert.equal(save.args.filename, `tidemark-offwork-${fx.offwork.receipt.daily.date}.png`);
    const png = pngInfo(save.args.pngBase64);
    assert.equal(png.signature, '89504e470d0a1a0a');
    assert.ok(png.width >= 1020 && png.height >= 1284, `a paper at scale 3, got ${png.width}×${png.height}`);
    // The picture shows the paper: opaque paper colour inside, ink somewhere on it.
    const stats = await page.evaluate(async (url) => {
      const img = new Image();
      img.src = url;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const mid = [...ctx.getImageData(img.width >> 1, img.height >> 1, 1, 1).data];
      const band = ctx.getImageData(0, Math.floor(img.height * 0.1), img.width, Math.floor(img.height * 0.3)).data;
      let dark = 0;
      for (let i = 0; i < band.length; i += 4) if (band[i] + band[i + 1] + band[i + 2] < 300) dark++;
      return { alpha: mid[3], dark };
    }, save.args.pngBase64);
    assert.equal(stats.alpha, 255);
    assert.ok(stats.dark > 500, `text drawn on the paper (${stats.dark} dark pixels)`);
    assert.equal(await page.locator('.receipt-export-host').count(), 0);
    // The same call through the native side lands the picture in the album, byte for byte.
    const { home, answers } = replay([save], fx.offwork.now);
    try {
      const album = join(home, 'Pictures', 'TideMark');
      assert.deepEqual(answers, [{ reply: join(album, save.args.filename) }]);
      assert.deepEqual(readdirSync(album), [save.args.filename]);
      const bytes = readFileSync(join(album, save.args.filename));
      assert.ok(bytes.equals(Buffer.from(save.args.pngBase64.slice(save.args.pngBase64.indexOf(',') + 1), 'base64')));
    } finally {
      rmSync(home, { recursive: true, force: true });
    }

    // Where no file manager answers, the toast tells where the picture is.
    const refused = `没能打开文件管理器，小票图片保存在：${SAVED_AT}`;
    await page.evaluate((text) => window.__tideMock.setReply('receipt_reveal_image', { error: text }), refused);
    await page.getByRole('button', { name: '在文件管理器中显示' }).click();
    await page.getByText(refused).waitFor();
    // The sentence keeps its words on one line; only the path breaks, inside the toast.
    const layout = await page.locator('.toast-text', { hasText: refused }).evaluate((el) => {
      const tops = (node) => {
        const r = document.createRange();
        r.selectNodeContents(node);
        return new Set([...r.getClientRects()].map((x) => Math.round(x.top)));
      };
      const path = el.querySelector('.toast-path');
      const box = el.closest('.toast').getBoundingClientRect();
      return {
        sentence: tops(el.firstChild).size,
        path: path.textContent,
        pathLines: tops(path.firstChild).size,
        inside: [...path.getClientRects()].every((x) => x.left >= box.left && x.right <= box.right),
      };
    });
    assert.equal(layout.sentence, 1);
    assert.equal(layout.path, SAVED_AT);
    assert.ok(layout.pathLines >= 2 && layout.inside, JSON.stringify(layout));
    // The copy hands the same picture to the native side, which puts it on the clipboard.
    await page.evaluate(() => window.__tideMock.setReply('receipt_copy_image', null));
    await page.getByRole('button', { name: '复制图片' }).click();
    await page.getByText('已复制小票图片').waitFor();
    const [copy] = await commands(calls, 'receipt_copy_image');
    assert.equal(pngInfo(copy.args.pngBase64).signature, '89504e470d0a1a0a');
    assert.equal(pngInfo(copy.args.pngBase64).width, png.width);

    await page.getByRole('button', { name: '撕下，今日收工' }).click();
    assert.match(await page.locator('.receipt-window-root').getAttribute('class'), /leaving/);
    await page.evaluate((s) => window.__tideMock.setSnapshot(s), fx.fresh.afterDismiss);
    await advance(page, 200);
    assert.equal(await page.locator('.receipt-paper').count(), 1, 'the remembered paper stays during the leave');
    await advance(page, 400);
    await eventually(async () => assert.equal(await page.locator('.receipt-window-root').isHidden(), true));
    assert.deepEqual((await commands(calls, 'receipt_dismiss')).map((c) => c.args), [{ torn: true }]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('shows nothing without an active receipt, and a week replaces a trip with a new print', async () => {
    const { page, context } = await openReceipt({ snapshot: fx.fresh.afterDismiss });
    await page.waitForTimeout(300);
    assert.equal(await page.locator('.receipt-window-root').isHidden(), true);
    assert.equal(await page.getByText('收起小票').count(), 0);
    await page.evaluate((s) => window.__tideMock.setSnapshot(s), fx.trip.shown);
    await page.locator('.receipt-paper.trip-paper.printing').waitFor();
    await advance(page, 3000);
    await page.getByRole('button', { name: '在小票册里看' }).waitFor();
    await page.evaluate((s) => window.__tideMock.setSnapshot(s), fx.weekly);
    await page.locator('.receipt-paper.weekly-paper.printing').waitFor();
    assert.equal(await page.locator('.trip-paper').count(), 0);
    await context.close();
  });

  it('opens the ticket book in the main window from a trip paper', async () => {
    const { page, calls, context } = await openReceipt({ snapshot: fx.trip.shown });
    await page.locator('.receipt-paper.trip-paper').waitFor();
    await advance(page, 3000);
    await page.getByRole('button', { name: '在小票册里看' }).click();
    assert.deepEqual(
      (await calls()).filter((c) => ['open_main', 'receipt_dismiss'].includes(c.cmd)).map((c) => [c.cmd, c.args]),
      [['open_main', { page: 'life', param: 'book:tickets' }], ['receipt_dismiss', { torn: true }]],
    );
    await context.close();
  });

  it('keeps the paper scrolling and its buttons in the window on a short screen', async () => {
    for (const [name, fixture] of [['offwork', fx.offwork], ['weekly', fx.weekly], ['trip', fx.trip.shown]]) {
      for (const height of [900, 720, 560]) {
        const { page, context } = await openReceipt({ snapshot: fixture.snapshot ?? fixture }, { viewport: { width: 400, height } });
        await page.locator('.receipt-paper').waitFor();
        await advance(page, 3200);
        const actions = page.getByRole('group', { name: '小票操作' });
        await actions.waitFor();
        const box = await actions.boundingBox();
        assert.ok(box.y >= 0 && box.y + box.height <= height, `${name} at ${height}: ${JSON.stringify(box)}`);
        // The paper scrolls inside; the buttons stay where they are.
        const scroller = page.locator('.receipt-window-scroll');
        const scrolled = await scroller.evaluate((e) => { e.scrollTop = e.scrollHeight; return e.scrollTop; });
        if (height === 560) assert.ok(scrolled > 0, `${name}: the paper does not scroll`);
        assert.deepEqual(await actions.boundingBox(), box, `${name} at ${height}`);
        await context.close();
      }
    }
  });

  it('draws an opaque surface on the receipt and cloud windows only when told there is no compositor', async () => {
    const alphaOf = (page) => page.evaluate(() => [document.documentElement, document.body].map((e) => {
      const m = getComputedStyle(e).backgroundColor.match(/rgba?\(([^)]*)\)/);
      const parts = m ? m[1].split(',').map(Number) : [0, 0, 0, 0];
      return parts.length === 4 ? parts[3] : 1;
    }));
    for (const hash of ['receipt', 'cloud']) {
      for (const opaque of [false, true]) {
        const { page, context } = await openPage(h, {
          hash,
          clock: fx.offwork.now,
          fixture: { snapshot: fx.offwork },
          viewport: { width: 400, height: 600 },
          init: opaque ? [() => { window.__TIDE_OPAQUE__ = true; }, undefined] : undefined,
        });
        // From the first frame, not once the first render has waited for the snapshot.
        assert.deepEqual(await alphaOf(page), opaque ? [1, 1] : [0, 0], `${hash} opaque=${opaque}`);
        await context.close();
      }
    }
  });

  it('shows a yesterday paper at once under reduced motion and puts it away without tearing', async () => {
    const y = structuredClone(fx.offwork);
    y.settings.access = { ...y.settings.access, reducedMotion: true };
    y.receipt.daily = { ...y.receipt.daily, kind: 'yesterday', lines: ['昨天也不错'] };
    const { page, calls, context } = await openReceipt({ snapshot: y });
    await page.getByRole('button', { name: '收好，开始今天' }).click();
    assert.equal(await page.locator('.receipt-paper.printing').count(), 0);
    assert.deepEqual((await commands(calls, 'receipt_dismiss')).map((c) => c.args), [{ torn: false }]);
    await context.close();
  });

  it('shows the page failure text when a save is refused', async () => {
    const { page, context } = await openReceipt({ snapshot: fx.offwork, replies: { receipt_save_image: { error: 'PNG 图片太大' } } });
    // The print's timer starts with the first render of the paper.
    await page.locator('.receipt-paper.printing').waitFor();
    await advance(page, 3000);
    await page.getByRole('button', { name: '保存小票图片' }).click();
    await page.getByText('保存图片失败，请重试').waitFor();
    assert.equal(await page.getByText('PNG 图片太大').count(), 0);
    await context.close();
  });
});

describe('receipt image lines', () => {
  // WebKit also reports an empty rect at the end of the line above for the first glyph
  // after a soft wrap (and its bounding rect spans both). Chromium does not: the page here
  // is given that behaviour, and every text line drawn into the picture must still fit
  // inside the paper (a glyph put on the line above runs past the right edge).
  const asWebKitReportsWraps = () => {
    const rects = Range.prototype.getClientRects;
    window.__trueRects = rects;
    Range.prototype.getClientRects = function () {
      const list = [...rects.call(this)];
      const node = this.startContainer;
      if (node.nodeType !== 3 || node !== this.endContainer || this.endOffset - this.startOffset > 2 || !list[0]) return list;
      const whole = document.createRange();
      whole.selectNodeContents(node);
      const lines = [...rects.call(whole)].filter((r) => r.width > 0);
      const own = list[0];
      const k = lines.findIndex((l) => Math.abs(l.top - own.top) < 2);
      if (k > 0 && Math.abs(lines[k].left - own.left) < 1) list.unshift(new DOMRect(lines[k - 1].right, lines[k - 1].top, 0, lines[k - 1].height));
      return list;
    };
    Range.prototype.getBoundingClientRect = function () {
      const list = this.getClientRects();
      if (!list.length) return new DOMRect();
      const l = Math.min(...list.map((r) => r.left));
      const t = Math.min(...list.map((r) => r.top));
      return new DOMRect(l, t, Math.max(...list.map((r) => r.right)) - l, Math.max(...list.map((r) => r.bottom)) - t);
    };
    const fill = CanvasRenderingContext2D.prototype.fillText;
    window.__drawn = [];
    CanvasRenderingContext2D.prototype.fillText = function (text, x, y, maxWidth, ...rest) {
      if (this.canvas.width >= 900 && this.textAlign !== 'center') {
        // In CSS pixels of the paper: the context is scaled, never rotated, for text.
        const m = this.getTransform();
        const left = x + m.e / m.a;
        const width = Math.min(this.measureText(text).width, maxWidth ?? Infinity);
        window.__drawn.push({ text, right: left + width, paper: this.canvas.width / m.a });
      }
      return maxWidth === undefined ? fill.call(this, text, x, y) : fill.call(this, text, x, y, maxWidth, ...rest);
    };
  };

  it('draws each wrapped line with its own glyphs where the engine reports an empty rect at a wrap', async () => {
    const { page, context } = await openReceipt({ snapshot: fx.offwork, replies: { receipt_save_image: '/home/u/Pictures/TideMark/a.png' } }, { init: [asWebKitReportsWraps] });
    await page.locator('.receipt-paper.printing').waitFor();
    await advance(page, 3000);
    // The paper as wide as the picture's, so the page's lines are the picture's lines.
    await page.locator('.receipt-paper').evaluate((el) => (el.style.width = '340px'));
    await page.getByRole('button', { name: '保存小票图片' }).click();
    await page.waitForFunction(() => window.__tideMock.calls.some((c) => c.cmd === 'receipt_save_image'));
    const drawn = await page.evaluate(() => window.__drawn);
    assert.ok(drawn.length > 10, `text drawn (${drawn.length} lines)`);
    const paragraph = fx.offwork.receipt.daily.lines[0];
    const texts = drawn.map((d) => d.text.trim());
    // The note's lines as the page lays them out (the paper is as wide as the picture's).
    const laid = await page.evaluate((text) => {
      const node = [...document.querySelectorAll('.receipt-paper *')].flatMap((e) => [...e.childNodes]).find((n) => n.nodeType === 3 && n.data === text);
      const r = document.createRange();
      const lines = [];
      let top = null;
      for (let i = 0; i < text.length; i++) {
        r.setStart(node, i);
        r.setEnd(node, i + 1);
        const box = window.__trueRects.call(r)[0];
        if (box && (top === null || Math.abs(box.top - top) > box.height / 2)) {
          lines.push('');
          top = box.top;
        }
        lines[lines.length - 1] += text[i];
      }
      return { lines, width: document.querySelector('.receipt-paper').getBoundingClientRect().width };
    }, paragraph);
    assert.equal(Math.round(laid.width), 340);
    assert.ok(laid.lines.length >= 2, JSON.stringify(laid));
    const at = texts.indexOf(laid.lines[0].trim());
    assert.deepEqual(texts.slice(at, at + laid.lines.length), laid.lines.map((l) => l.trim()), JSON.stringify(texts));
    for (const d of drawn) assert.ok(d.right <= d.paper - 4, `"${d.text}" runs to ${d.right.toFixed(1)} of ${d.paper}`);
    await context.close();
  });
});

describe('printers and the ticket book in mock mode', () => {
  // The main window before today's print.
  const mainAt = (s) => {
    const m = { ...structuredClone(s), onboardingDone: true };
    m.receipt = { ...m.receipt, offworkPrintedToday: false };
    return m;
  };

  it('asks for AI lines first when AI is ready, prints once, and tears the overlay', async () => {
    const s = mainAt(fx.fresh.afterDismiss);
    s.ai = { ...s.ai, ready: true };
    s.settings.ai = { ...s.settings.ai, enabled: true, features: { ...(s.settings.ai?.features ?? {}), receiptInsights: true } };
    const { page, calls, context } = await openPage(h, {
      clock: s.now,
      fixture: { snapshot: s, replies: { receipt_print_offwork: fx.offwork, ai_enhance_receipt: { error: '暂不可用' } } },
    });
    const btn = page.getByRole('button', { name: '打印今日收工小票' });
    await btn.click();
    await page.getByRole('dialog', { name: '今日收工小票' }).waitFor();
    const order = (await calls()).map((c) => c.cmd).filter((c) => c === 'ai_enhance_receipt' || c === 'receipt_print_offwork');
    assert.deepEqual(order, ['ai_enhance_receipt', 'receipt_print_offwork']);
    assert.deepEqual((await commands(calls, 'ai_enhance_receipt'))[0].args, { kind: 'offwork', weekStart: null });
    await advance(page, 2800);
    await page.getByRole('button', { name: '撕下，今日收工' }).click();
    await advance(page, 600);
    await eventually(async () => {
      assert.equal(await page.getByRole('dialog', { name: '今日收工小票' }).count(), 0);
      assert.deepEqual((await commands(calls, 'receipt_dismiss')).map((c) => c.args), [{ torn: true }]);
    });
    await context.close();
  });

  it('sends one print for two quick presses and shows the failure toast', async () => {
    const s = mainAt(fx.fresh.afterDismiss);
    const { page, calls, context } = await openPage(h, { clock: s.now, fixture: { snapshot: s, replies: { receipt_print_offwork: { error: 'x' } } } });
    await page.getByRole('button', { name: '打印今日收工小票' }).waitFor();
    // Two presses in the same moment, before the page re-renders.
    await page.evaluate(() => {
      const b = document.querySelector('.offwork-btn');
      b.click();
      b.click();
    });
    await page.getByText('暂时打不出收工小票，请稍后再试').waitFor();
    assert.equal((await commands(calls, 'receipt_print_offwork')).length, 1);
    await context.close();
  });

  it("turns the ticket book's leaf at 20 poses a second or more, its page label never drawn mirrored", async () => {
    const s = mainAt(fx.trips);
    const { page, context } = await openPage(h, { clock: s.now, fixture: { snapshot: s, pendingRoute: { page: 'life', param: 'book:tickets' } } });
    await page.getByRole('dialog', { name: '旅行票册' }).waitFor();
    for (const [key, dir] of [['ArrowRight', 'next'], ['ArrowLeft', 'prev']]) {
      await page.keyboard.press(key);
      await page.locator(`.tbook-leaf.is-${dir}`).waitFor();
      const turn = await leafTurn(page, `.tbook-leaf.is-${dir}`, '.tbook-leaf-label');
      assert.ok(turn.shown > 0 && turn.changes.length >= 10, `${dir}: ${JSON.stringify(turn)}`);
      assert.deepEqual(turn.mirrored, [], `${dir}: the label drawn on the leaf's back`);
      assert.ok(turn.held <= 50, `${dir}: a pose held ${turn.held} ms`);
      await advance(page, 1000);
      await page.locator('.tbook-leaf').waitFor({ state: 'detached' });
    }
    await context.close();
  });

  it("builds the ticket book's next spread before its leaf moves, and shows it halfway", async () => {
    const s = mainAt(fx.trips);
    const { page, context } = await openPage(h, { clock: s.now, fixture: { snapshot: s, pendingRoute: { page: 'life', param: 'book:tickets' } } });
    await page.getByRole('dialog', { name: '旅行票册' }).waitFor();
    const shown = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.tbook-meta > span:first-child')]
          .filter((e) => getComputedStyle(e).visibility === 'visible')
          .map((e) => e.textContent.slice(0, 8)),
      );
    // Forward by the key, back by the button.
    for (const [go, before, after] of [
      [() => page.keyboard.press('ArrowRight'), ['No. 0003', 'No. 0002'], ['No. 0001']],
      [() => page.getByRole('button', { name: '翻到上一页票册' }).click(), ['No. 0001'], ['No. 0003', 'No. 0002']],
    ]) {
      const watch = await watchTurn(page, '.tbook-spread', '.tbook-leaf', '.receipt-paper, .tbook-page');
      await go();
      await page.locator('.tbook-leaf').waitFor();
      await advance(page, 300, 100);
      assert.deepEqual(await shown(), before);
      await advance(page, 200, 100);
      assert.deepEqual(await shown(), after);
      await advance(page, 600, 200);
      await page.locator('.tbook-leaf').waitFor({ state: 'detached' });
      assert.equal(await page.locator('.receipt-paper').count(), after.length);
      const turn = await watch.built();
      assert.ok(turn.leafSeen, JSON.stringify(turn));
      assert.deepEqual(turn.midTurn, [], 'pages built while the leaf turned');
    }
    await context.close();
  });

  it('turns the ticket book between spreads and opens the atlas', async () => {
    const s = mainAt(fx.trips);
    const { page, context } = await openPage(h, { clock: s.now, fixture: { snapshot: s, pendingRoute: { page: 'life', param: 'book:tickets' } } });
    const book = page.getByRole('dialog', { name: '旅行票册' });
    await book.waitFor();
    const nos = async () => (await page.locator('.tbook-meta > span:first-child').allTextContents()).map((t) => t.slice(0, 8));
    assert.deepEqual(await nos(), ['No. 0003', 'No. 0002']);
    await page.getByText('第 1 / 2 页（扉页）').waitFor();
    await page.keyboard.press('ArrowRight');
    await advance(page, 1000);
    await eventually(async () => assert.deepEqual(await nos(), ['No. 0001']));
    await page.getByText('“这一页右半边先空着，等我下次顺着木桥替你逛完回来，再贴一张新风景上来～”').waitFor();
    await page.getByText('已是最后一页 · 共 3 张小票').waitFor();
    await page.getByRole('button', { name: '翻到上一页票册' }).click();
    await advance(page, 1000);
    await eventually(async () => assert.deepEqual(await nos(), ['No. 0003', 'No. 0002']));
    await page.getByRole('button', { name: /^主题图鉴 \d+ \/ 10$/ }).click();
    await page.getByRole('region', { name: '小票主题图鉴' }).waitFor();
    assert.equal(await page.locator('.tbook-atlas-card').count(), 10);
    await page.keyboard.press('Escape');
    await book.waitFor({ state: 'detached' });
    await context.close();
  });
});

describe('onboarding in mock mode', () => {
  it('greets a fresh start, keeps the draft over a reload, and saves settings', async () => {
    const { page, calls, context } = await openPage(h, { clock: fx.fresh.snapshot.now, fixture: { snapshot: fx.fresh.snapshot, replies: { save_settings: [] } } });
    await page.getByRole('navigation', { name: '新手引导步骤' }).waitFor();
    await page.getByRole('button', { name: /草地上招手的duz/ }).click();
    const field = page.getByLabel('昵称');
    await field.fill('一二三四五六七八九十一二三四五六七');
    await page.getByText('17/16').waitFor();
    assert.equal(await page.getByRole('button', { name: '下一步：设置提醒与开机启动' }).isDisabled(), true);
    // Pinyin being composed is not the name yet: the counter shows what was committed.
    await field.fill('一二三四五六七八九十');
    const ime = await page.context().newCDPSession(page);
    await ime.send('Input.imeSetComposition', { text: 'tuan tuan', selectionStart: 9, selectionEnd: 9 });
    assert.equal(await field.inputValue(), '一二三四五六七八九十tuan tuan');
    assert.equal(await page.locator('.ob-counter').textContent(), '10/16');
    assert.equal(await page.locator('.ob-error').count(), 0);
    await ime.send('Input.insertText', { text: '团团' });
    await page.getByText('12/16').waitFor();
    assert.equal(await field.inputValue(), '一二三四五六七八九十团团');
    await ime.detach();
    await field.fill('小獭');
    await page.getByRole('button', { name: '下一步：设置提醒与开机启动' }).click();
    await page.getByRole('group', { name: '场景预设' }).getByRole('button', { name: /极简实用/ }).click();
    await page.reload();
    await page.getByRole('region', { name: '设置提醒节奏与启动方式' }).waitFor();
    assert.equal(await page.getByRole('button', { name: /极简实用/ }).getAttribute('aria-pressed'), 'true');
    await page.getByRole('button', { name: '保存并走进草地' }).click();
    await page.waitForFunction(() => window.__tideMock.calls.some((c) => c.cmd === 'complete_onboarding'));
    const [save] = await commands(calls, 'save_settings');
    assert.equal(save.args.settings.nickname, '小獭');
    assert.equal(save.args.settings.profile, 'minimal');
    assert.equal(save.args.settings.ai.provider, 'localAgent');
    assert.equal(await page.evaluate(() => localStorage.getItem('tide:onboardingDraft')), null);
    // The native side takes the page's settings as they are and stores them.
    const sent = (await calls()).filter((c) => c.cmd === 'save_settings' || c.cmd === 'complete_onboarding');
    const { home, answers } = replay([...sent, { cmd: 'get_snapshot', args: {} }], fx.fresh.snapshot.now);
    try {
      assert.deepEqual(answers[0], { reply: [] });
      const stored = answers.at(-1).reply;
      assert.equal(stored.onboardingDone, true);
      assert.equal(stored.settings.nickname, '小獭');
      assert.equal(stored.settings.profile, 'minimal');
      assert.deepEqual(stored.settings.care, save.args.settings.care);
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
    await context.close();
  });

  it('finishes past a start-at-login issue with its note and stops on another issue', async () => {
    for (const [issue, finishes, text] of [
      [{ path: 'desktop.launchAtLogin', message: '无法写入自启动文件' }, true, '开机启动暂未开启，可稍后在设置里再试'],
      [{ path: 'care.water.intervalMin', message: '间隔太短' }, false, '间隔太短'],
    ]) {
      const { page, calls, context } = await openPage(h, { clock: fx.fresh.snapshot.now, fixture: { snapshot: fx.fresh.snapshot, replies: { save_settings: [issue] } } });
      await page.getByRole('button', { name: '跳过' }).click();
      await page.getByText(text).waitFor();
      // Finishing is waited for; staying is a check that nothing came, after a short while.
      if (finishes) await page.waitForFunction(() => window.__tideMock.calls.some((c) => c.cmd === 'complete_onboarding'));
      else await page.waitForTimeout(100);
      assert.equal((await commands(calls, 'complete_onboarding')).length > 0, finishes);
      await context.close();
    }
  });

  it('keeps each step\'s buttons inside its card at the default and the smallest window', async () => {
    const agent = (id, name, over = {}) => ({ id, name, available: false, canAutoInstall: true, installPackage: `@x/${id}`, installCommand: `npm i -g @x/${id}`, ...over });
    const env = {
      models: [],
      installEnv: { nodeOk: true, npmOk: true, nodeVersion: 'v20.0.0' },
      agents: [
        agent('a', '甲', { desktopAppFound: true, desktopAppName: '一个名字很长很长的桌面端应用' }),
        agent('qoder', 'Qoder CLI', { desktopAppFound: true, desktopAppName: 'Q' }),
        agent('c', '丙助手', { installCommand: null }),
        agent('d', '丁'),
      ],
    };
    const inside = (inner, outer) => inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5 && inner.x + inner.width <= outer.x + outer.width + 0.5 && inner.y + inner.height <= outer.y + outer.height + 0.5;
    for (const viewport of [{ width: 1200, height: 800 }, { width: 960, height: 640 }]) {
      const view = { x: 0, y: 0, ...viewport };
      for (const [step, region, names] of [
        ['1', '设置提醒节奏与启动方式', ['下一步：连接本地 AI Agent', '请求通知权限', '继续手动使用', '保存并走进草地', '跳过', '上一步']],
        ['2', '连接本地 AI Agent', ['完成设置，走进草地', '改用 Ollama 或大模型 API', '上一步']],
      ]) {
        const { page, context } = await openPage(h, {
          viewport,
          clock: fx.fresh.snapshot.now,
          fixture: { snapshot: fx.fresh.snapshot, replies: { ai_detect_local_env: env } },
          storage: { 'tide:onboardingStep': step },
        });
        const card = page.getByRole('region', { name: region });
        await card.waitFor();
        if (step === '2') {
          await card.getByText('其他可安装本地 Agent（2）').click();
          await card.getByRole('button', { name: '一键安装 丁' }).waitFor();
        }
        const cardBox = await card.boundingBox();
        assert.ok(inside(cardBox, view), `${region} at ${viewport.width}×${viewport.height}: the card ${JSON.stringify(cardBox)}`);
        const boxes = names.map((n) => card.getByRole('button', { name: n, exact: true }));
        if (step === '1') boxes.push(card.getByRole('group', { name: '启动与权限设置' }), card.getByRole('switch', { name: '开机启动' }));
        for (const b of boxes) {
          const box = await b.boundingBox();
          assert.ok(box && inside(box, cardBox), `${region} at ${viewport.width}×${viewport.height}: ${b} ${JSON.stringify(box)}`);
        }
        if (step === '2') {
          const xs = await card.getByRole('button', { name: /^一键安装 / }).evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().x)));
          assert.equal(xs.length, 4);
          assert.equal(new Set(xs).size, 1, `一键安装 at ${xs}`);
        }
        await context.close();
      }
    }
  });

  it('draws "开机启动" as the page\'s own switch, a solid veil where the web view has no backdrop blur, and its answers above the veil', async () => {
    const { page, calls, context } = await openPage(h, {
      clock: fx.fresh.snapshot.now,
      fixture: { snapshot: fx.fresh.snapshot, replies: { save_settings: [], request_notifications: 'granted' } },
      storage: { 'tide:onboardingStep': '1' },
      init: [() => { window.__TIDE_NO_BACKDROP__ = true; }, undefined],
    });
    const sw = page.getByRole('switch', { name: '开机启动' });
    assert.equal(await sw.evaluate((e) => e.tagName), 'BUTTON');
    assert.equal(await sw.getAttribute('aria-checked'), 'true');
    await sw.click();
    assert.equal(await sw.getAttribute('aria-checked'), 'false');
    assert.equal(await page.locator('.onboarding-layer input[type="checkbox"]').count(), 0);
    // Solid: nothing of the home scene (its otter) shows through.
    assert.equal(await page.locator('.ob-stage').evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(250, 240, 220)');
    // The answer to a button of the onboarding is a toast drawn above the veil and the card.
    await page.getByRole('button', { name: '请求通知权限' }).click();
    const toast = page.locator('.toast').filter({ hasText: '已允许系统通知' });
    await toast.waitFor();
    // (The toast's words let the pointer through; for the look-up they take it.)
    assert.equal(await toast.evaluate((t) => {
      t.style.pointerEvents = 'auto';
      const r = t.getBoundingClientRect();
      const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
      t.style.pointerEvents = '';
      return t.contains(top);
    }), true);
    await page.getByRole('button', { name: '保存并走进草地' }).click();
    await page.waitForFunction(() => window.__tideMock.calls.some((c) => c.cmd === 'save_settings'));
    assert.equal((await commands(calls, 'save_settings'))[0].args.settings.desktop.launchAtLogin, false);
    await context.close();
  });

  it('counts a failed detection as answered on the agent step', async () => {
    const { page, context } = await openPage(h, {
      clock: fx.fresh.snapshot.now,
      fixture: { snapshot: fx.fresh.snapshot, replies: { ai_detect_local_env: { error: '扫描失败' } } },
      storage: { 'tide:onboardingStep': '2' },
    });
    await page.getByText('暂未找到已安装并就绪的本地 AI Agent；可以从下方一键补装，或先跳过以后再设。').waitFor();
    await context.close();
  });
});
