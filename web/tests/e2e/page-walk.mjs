// Walks every route and dialog of the main window in mock mode, by day, at dusk and at night
// (from the hour, and from the sky theme "静谧夜晚"), at 1200×800 and 960×640, and fails on text below
// 4.5:1 (3:1 when large) against the painted background, text fields whose outline reads
// below 3:1, text or controls outside the window or their card where nothing scrolls, and
// text boxes that overlap or are covered. The snapshots are the host's (tests/fixtures/,
// written by tide-harness sessions), with a block changed where a view needs it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { finishAnimations, local, openPage, settle, startHarness } from './harness.mjs';
import { receiptFixtures } from './receipt-fixtures.mjs';
import { checkScreen, scrollAll } from './page-check.mjs';

const SIZES = [
  { width: 1200, height: 800 },
  { width: 960, height: 640 },
];
const DAY = local(2026, 12, 14, 15, 0);
const DUSK = local(2026, 12, 14, 19, 0);
const NIGHT = local(2026, 12, 14, 21, 30);
// Each look with the time of day the page must show for it.
const LOOKS = {
  day: { now: DAY, theme: 'auto', shows: 'day' },
  dusk: { now: DUSK, theme: 'auto', shows: 'dusk' },
  night: { now: NIGHT, theme: 'auto', shows: 'night' },
  // The sky theme keeps the night look in the afternoon.
  'night theme': { now: DAY, theme: 'night', shows: 'night' },
};
// The receipt papers print in their theme's own palette (ink, soft ink and accent on paper
// are fixed per theme): their text is counted and listed, not held to the page's rule.
const OWN_PALETTE = ['.receipt-paper'];
const HINT_DONE = { 'tide:firstSceneHint': 'dismissed' };

const HOME = { label: '家', city: '杭州', region: null, country: null, lat: 30.27, lon: 120.15, source: 'manual', updatedAt: DAY };
const LAKE = { provider: 'overture', providerId: 'overture/17', name: '西湖断桥', category: 'water', lat: 30.2587, lon: 120.1512, admin: null, country: null };
const GARDEN = { provider: 'overture', providerId: 'overture/42', name: '杭州植物园', category: 'green', lat: 30.2565, lon: 120.1223, admin: null, country: null };

let h;
let fx;

/** The settled home with three trips in the book, at the look's time and theme. */
function home(look, change = () => undefined) {
  const s = structuredClone(fx.trips);
  s.now = look.now;
  s.settings.desktop = { ...s.settings.desktop, theme: look.theme };
  change(s);
  return s;
}
const withTravel = (s) => {
  s.travel = { ...s.travel, home: HOME, candidates: [LAKE, GARDEN], introSeen: true, todayVitality: 24, cumulativeVitality: 420 };
};
const onTrip = (s) => {
  withTravel(s);
  const startedAt = s.now - 5 * 60_000;
  s.travel.active = { id: `trip_${startedAt}_4`, place: LAKE, origin: HOME, distanceM: 1300, bearingDeg: 175, band: 1, startedAt, endsAt: startedAt + 25 * 60_000, cost: 4, status: 'away', visitNo: 1 };
};
const fresh = (look) => {
  const s = structuredClone(fx.fresh.snapshot);
  s.now = look.now;
  s.settings.desktop = { ...s.settings.desktop, theme: look.theme };
  return s;
};
const settings = (section) => ({ name: `设置 · ${section}`, route: { page: 'settings', param: section }, ready: (p) => p.getByRole('navigation', { name: '设置分类' }).waitFor() });
const click = (role, name) => async (p) => p.getByRole(role, { name }).first().click();

// Every view: how to get there (a route the page takes at start, then steps), and what shows it.
const VIEWS = [
  // A 16:9 screen too: the painting reaches every edge (no dark bands).
  { name: '小家', sizes: [{ width: 1280, height: 720 }], ready: (p) => p.locator('.scene-root').waitFor() },
  { name: '小家 · 喝水', route: { page: 'life', param: 'action:water' }, ready: (p) => p.getByRole('dialog', { name: '杯旁邀请' }).waitFor() },
  { name: '小家 · 远眺', route: { page: 'life', param: 'action:eyes' }, ready: (p) => p.locator('.scene-card').first().waitFor() },
  { name: '小家 · 活动', route: { page: 'life', param: 'action:movement' }, ready: (p) => p.locator('.scene-card').first().waitFor() },
  {
    name: '小家 · 喝水记下',
    replies: (s) => ({ confirm_care: { ...s, water: { ...s.water, todayMl: 250 }, travel: { ...s.travel, todayVitality: s.travel.todayVitality + 4 } } }),
    steps: [click('button', '喝杯水'), click('button', '咕咚，我喝了')],
    ready: (p) => p.locator('.bb-banner').waitFor(),
  },
  { name: '日记本 · 首页', route: { page: 'life', param: 'book:home' }, ready: (p) => p.getByRole('dialog', { name: '共用小册' }).waitFor() },
  {
    name: '日记本 · 心情章',
    route: { page: 'life', param: 'book:home' },
    snap: (s) => (s.reflections = [{ id: 'r1', date: '2026-12-14', text: '下午喝了一杯水', mood: 'ok' }]),
    ready: (p) => p.getByText('心情章：还行').waitFor(),
  },
  { name: '日记本 · 回看', route: { page: 'life', param: 'book:review' }, ready: (p) => p.getByRole('dialog', { name: '共用小册' }).waitFor() },
  { name: '日记本 · 成长', route: { page: 'life', param: 'book:growth' }, ready: (p) => p.getByRole('dialog', { name: '共用小册' }).waitFor() },
  { name: '日记本 · 记录', route: { page: 'life', param: 'book:records' }, ready: (p) => p.getByRole('dialog', { name: '共用小册' }).waitFor() },
  { name: '旅行票册', route: { page: 'life', param: 'book:tickets' }, ready: (p) => p.getByRole('dialog', { name: '旅行票册' }).waitFor() },
  {
    name: '旅行票册 · 主题图鉴',
    route: { page: 'life', param: 'book:tickets' },
    steps: [click('button', /主题图鉴/)],
    // The atlas is a drawer over the pages.
    laidOver: ['.tbook-atlas'],
    ready: (p) => p.getByRole('region', { name: '小票主题图鉴' }).waitFor(),
  },
  {
    name: '今日收工小票',
    // The office profile offers the off-work print from 18:00: still day until 18:30.
    times: { day: local(2026, 12, 14, 18, 15) },
    replies: () => ({ receipt_print_offwork: fx.offwork }),
    steps: [click('button', '打印今日收工小票'), async (p) => p.clock.runFor(3000)],
    ready: (p) => p.getByRole('dialog', { name: '今日收工小票' }).getByRole('button', { name: '保存小票图片' }).waitFor(),
  },
  { name: '离开 · 出发前', route: { page: 'away', param: null }, ready: (p) => p.getByRole('button', { name: '开始离开休息' }).waitFor() },
  {
    name: '离开记录',
    route: { page: 'away', param: null },
    snap: (s) => (s.away = { kind: 'rest', start: s.now - 10 * 60_000, end: null, note: null }),
    ready: (p) => p.locator('.away-page').waitFor(),
  },
  { name: '歇一会', route: { page: 'rest', param: null }, ready: (p) => p.locator('.rest-root, .rest-room, [class^="rest-"]').first().waitFor() },
  ...['overview', 'reminders', 'work', 'ai', 'privacy', 'notify', 'data', 'access', 'about'].map(settings),
  { name: '旅行', route: { page: 'travel', param: null }, snap: withTravel, ready: (p) => p.locator('.travel-root').waitFor() },
  {
    name: '旅行 · 微调坐标',
    route: { page: 'travel', param: null },
    snap: withTravel,
    steps: [click('button', '更换出发地'), click('button', /微调坐标/)],
    ready: (p) => p.getByRole('button', { name: '收起经纬度详情' }).waitFor(),
  },
  { name: '旅行 · 在路上', route: { page: 'travel', param: null }, snap: onTrip, ready: (p) => p.locator('.travel-trip').waitFor() },
  {
    name: '旅行 · 路边收藏',
    route: { page: 'travel', param: null },
    snap: withTravel,
    steps: [click('button', /打开路边收藏盒/)],
    ready: (p) => p.getByRole('dialog', { name: '路边收藏' }).waitFor(),
  },
  { name: '新手引导 · 起名', fresh: true, ready: (p) => p.getByRole('region', { name: 'duz的问候' }).waitFor() },
  {
    name: '新手引导 · 起名框',
    fresh: true,
    steps: [click('button', /摸摸头，起个名字/)],
    ready: (p) => p.getByRole('region', { name: '给duz起名字' }).waitFor(),
  },
  { name: '新手引导 · 节奏', fresh: true, storage: { 'tide:onboardingStep': '1' }, ready: (p) => p.getByRole('region', { name: '设置提醒节奏与启动方式' }).waitFor() },
  { name: '新手引导 · 本地 AI', fresh: true, storage: { 'tide:onboardingStep': '2' }, ready: (p) => p.getByRole('region', { name: '连接本地 AI Agent' }).waitFor() },
];

// The sky theme is walked on a few views: it takes the same rules as the hour.
const THEMED = new Set(['小家', '旅行票册 · 主题图鉴', '旅行', '设置 · reminders', '新手引导 · 起名']);

async function visit(view, lookName) {
  const look = { ...LOOKS[lookName], ...(view.times?.[lookName] ? { now: view.times[lookName] } : {}) };
  let snap = view.fresh ? fresh(look) : home(look);
  if (view.snap) view.snap(snap);
  const replies = view.replies?.(snap) ?? {};
  const o = await openPage(h, {
    clock: look.now,
    viewport: SIZES[0],
    storage: { ...HINT_DONE, ...view.storage },
    fixture: { snapshot: snap, replies, pendingRoute: view.route ?? null },
  });
  // The page's time runs from the look's moment: the walk takes seconds, not hours.
  await o.page.clock.resume();
  return o;
}

/** Window edges where the scene shows its plain backdrop colour instead of painting. */
function bands() {
  const root = document.querySelector('.scene-root');
  const art = getComputedStyle(root, '::before').backgroundImage;
  const stage = document.querySelector('.scene-stage').getBoundingClientRect();
  const covers = stage.left <= 1 && stage.top <= 1 && stage.right >= innerWidth - 1 && stage.bottom >= innerHeight - 1;
  return covers || art.includes('url(') ? [] : [{ kind: 'bands', el: 'div.scene-root', text: '', detail: `stage ${Math.round(stage.width)}×${Math.round(stage.height)} in ${innerWidth}×${innerHeight}` }];
}

async function measure(page, view) {
  // Fades are ended (on a loaded machine they outlast any fixed wait), the renders after a
  // resize or a scroll run, and the pictures shown are decoded: then the screen is still.
  await finishAnimations(page);
  await settle(page);
  await page.evaluate(() => Promise.all([...document.images].filter((i) => i.getClientRects().length).map((i) => i.decode().catch(() => null))));
  return page.evaluate(checkScreen, { laidOver: view.laidOver ?? [], ownPalette: OWN_PALETTE });
}

/**
 * Walks part `part` of `parts` of the views (every parts-th view, so that each part holds
 * views of every kind): the parts are files of their own, which the runner takes side by side.
 */
export function walk(part, parts) {
  before(async () => {
    h = await startHarness();
    fx = receiptFixtures();
  });
  after(async () => {
    await h?.close();
  });
  const walked = [];
  describe(`page walk ${part + 1}/${parts}: every view, day, dusk and night, two window sizes`, () => {
    for (const view of VIEWS.filter((_, i) => i % parts === part)) {
      const looks = THEMED.has(view.name) ? ['day', 'dusk', 'night', 'night theme'] : ['day', 'dusk', 'night'];
      for (const look of looks) {
        it(`${view.name} · ${look}`, async () => {
          const { page, context, errors } = await visit(view, look);
          const found = [];
          try {
            page.setDefaultTimeout(30_000);
            for (const step of view.steps ?? []) await step(page);
            await view.ready(page);
            assert.equal(await page.evaluate(() => document.documentElement.dataset.timeOfDay), LOOKS[look].shows);
            for (const size of [...SIZES, ...(view.sizes ?? [])]) {
              await page.setViewportSize(size);
              for (const scrolled of [false, true]) {
                if (scrolled && (await page.evaluate(scrollAll)) === 0) continue;
                const r = await measure(page, view);
                if (view.name === '小家') r.faults.push(...(await page.evaluate(bands)));
                const where = `${size.width}×${size.height}${scrolled ? ' scrolled' : ''}`;
                walked.push({ view: view.name, look, where, texts: r.texts, measured: r.measured, overPicture: r.overPicture, ownPalette: r.ownPalette, fields: r.fields, min: r.minContrast, faults: r.faults.length });
                for (const f of r.faults) found.push(`${where} ${f.kind}: ${f.el} “${f.text}” ${f.detail}`);
              }
            }
          } finally {
            await context.close();
          }
          assert.deepEqual(errors, []);
          assert.deepEqual([...new Set(found)], []);
        });
      }
    }
  });

  after(() => {
    // What was checked, one line per screen.
    const rows = walked.map((w) => `${w.view} · ${w.look} · ${w.where}: ${w.texts} texts, ${w.measured} measured (min ${w.min === null ? '–' : w.min.toFixed(2)}:1), ${w.overPicture} over pictures, ${w.ownPalette} in a paper's palette, ${w.fields} fields, ${w.faults} faults`);
    console.log(`page walk ${part + 1}/${parts}: ${walked.length} screens\n${rows.join('\n')}`);
  });
}
