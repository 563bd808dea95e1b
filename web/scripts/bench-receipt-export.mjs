// Export benchmark: the longest weekly paper saved as a PNG at scale 3 in headless
// Chromium (mock mode, the e2e build). Prints, over several runs, the time from the press
// to the save command as the page sees it (pointer down to the command; `ms…` also holds
// the driver's click and polling), the CPU time the browser's processes spent in that span
// (the figure that holds on a busy machine, where the wall time mostly waits for a core),
// their minor page faults, the PNG's size and the machine's load (1-minute average, median
// over the runs).
// `--out FILE` writes the last PNG, to compare the picture before and after a change
// (scripts/png-diff.mjs).
//   node scripts/bench-receipt-export.mjs [runs] [--out FILE]
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { startHarness, openPage, local, snapshot } from '../tests/e2e/harness.mjs';

const argv = process.argv.slice(2);
const outAt = argv.indexOf('--out');
const out = outAt >= 0 ? argv.splice(outAt, 2)[1] : null;
const runs = Number(argv[0] ?? 5);
const NOW = local(2026, 12, 20, 20, 0);
const long = '这一周记下了很多次对自己的照顾，每一次停下来喝水、远眺和伸展都让身体松了一口气，周末请放心合上电脑，好好犒劳自己。';
const weekly = {
  weekStart: '2026-12-14', weekEnd: '2026-12-20', generatedAt: NOW, careCount: 88, waterCount: 40, waterMl: 12_000, waterGoalDays: 7,
  eyesCount: 30, movementCount: 18, activeMs: 150_000_000, longestActiveMs: 9_000_000, restCount: 42, vitalityEarned: 120,
  tripsPlaces: ['西湖断桥', '植物园', '南宋御街', '宝石山', '浙江美术馆'], lines: Array.from({ length: 8 }, () => long),
};
const fixture = { snapshot: snapshot(NOW, { receipt: { active: true, queued: false, receipt: null, daily: null, weekly, offworkPrintedToday: false }, settings: { access: { reducedMotion: true } } }), replies: { receipt_save_image: '/tmp/x.png' } };

const TICK = 100; // USER_HZ on Linux

/**
 * utime + stime, in ms, and minor page faults of every process below this one (the
 * browser and its children). Each fault is a fresh page of memory; on a virtual machine
 * one costs tens of microseconds, so the export's big buffers show there.
 */
function treeUsage() {
  const kids = new Map();
  const stat = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const f = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = f.slice(f.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(fields[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(name));
      stat.set(Number(name), [Number(fields[11]) + Number(fields[12]), Number(fields[7])]);
    } catch {
      /* gone */
    }
  }
  let ticks = 0;
  let faults = 0;
  const todo = [...(kids.get(process.pid) ?? [])];
  while (todo.length) {
    const p = todo.pop();
    const [t, f] = stat.get(p) ?? [0, 0];
    ticks += t;
    faults += f;
    todo.push(...(kids.get(p) ?? []));
  }
  return { cpuMs: (ticks * 1000) / TICK, faults };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const h = await startHarness();
try {
  const times = [];
  const cpu = [];
  const faults = [];
  const inPage = [];
  const loads = [];
  let bytes = 0;
  let size = '';
  for (let i = 0; i < runs; i++) {
    const { page, context } = await openPage(h, { hash: 'receipt', fixture, viewport: { width: 420, height: 900 } });
    await page.getByRole('button', { name: '保存小票图片' }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(300);
    // The page's own span: from the pointer going down on the button to the save command.
    await page.evaluate(() => {
      addEventListener('pointerdown', (e) => (window.__pressAt = e.timeStamp), { capture: true, once: true });
      const calls = window.__tideMock.calls;
      const push = calls.push.bind(calls);
      calls.push = (...items) => {
        if (items.some((c) => c.cmd === 'receipt_save_image')) window.__savedAt ??= performance.now();
        return push(...items);
      };
    });
    loads.push(loadavg()[0]);
    const u0 = treeUsage();
    const t0 = Date.now();
    await page.getByRole('button', { name: '保存小票图片' }).click();
    await page.waitForFunction(() => window.__tideMock.calls.some((c) => c.cmd === 'receipt_save_image'), null, { polling: 5 });
    times.push(Date.now() - t0);
    const u1 = treeUsage();
    cpu.push(u1.cpuMs - u0.cpuMs);
    faults.push(u1.faults - u0.faults);
    inPage.push(Math.round(await page.evaluate(() => window.__savedAt - window.__pressAt)));
    const url = await page.evaluate(() => window.__tideMock.calls.find((c) => c.cmd === 'receipt_save_image').args.pngBase64);
    const b = Buffer.from(url.slice(url.indexOf(',') + 1), 'base64');
    bytes = b.length;
    if (out) writeFileSync(out, b);
    size = `${b.readUInt32BE(16)}×${b.readUInt32BE(20)}`;
    await context.close();
  }
  console.log(
    JSON.stringify({ runs, pressToSaveMsMedian: median(inPage), pressToSaveMsMin: Math.min(...inPage), pressToSaveMsMax: Math.max(...inPage), msMedian: median(times), msMin: Math.min(...times), msMax: Math.max(...times), cpuMsMedian: median(cpu), cpuMsMin: Math.min(...cpu), pageFaultsMedian: median(faults), png: size, pngBytes: bytes, load: Math.round(median(loads) * 10) / 10 }),
  );
} finally {
  await h.close();
}
