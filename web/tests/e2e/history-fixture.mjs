// A long history as years of use leave it, as a data file for `tide-harness doc save`:
// `events` care events spread evenly over `years` years ending just before `now` (water,
// eyes and movement in turn, a note on one in seven, a correction on one in twenty), three
// ledger entries each, and in proportion one goal per 200 events, one diary note per 80 and
// one settled trip with its receipt per 80. The same shape as the native benchmarks' long
// history, so the page's figures and theirs are about the same document.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync, spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { TZ } from './harness.mjs';

const DAY = 86_400_000;
const TYPES = ['water', 'eyes', 'movement'];

/** The local day key of `t` with a day cut-off of `cutoff` hours, in the test zone (UTC+8). */
function dayKeyAt(t, cutoff) {
  const d = new Date(t + 8 * 3_600_000 - cutoff * 3_600_000);
  return d.toISOString().slice(0, 10);
}

function place(i) {
  return {
    provider: 'overture',
    providerId: `overture/${i}`,
    name: `地方${i}`,
    category: 'green',
    lat: 31.2 + 0.01 * i,
    lon: 121.4 + 0.013 * i,
    admin: null,
    country: null,
  };
}

/** Fills the default document `doc` (from `tide-harness doc default`) with the history. */
export function fillHistory(doc, { events, years, now }) {
  const span = years * 365 * DAY;
  const t0 = now - span;
  const step = Math.floor(span / Math.max(events, 1));
  doc.onboardingDone = true;
  doc.events = [];
  doc.ledger = [];
  for (let i = 0; i < events; i++) {
    const t = t0 + i * step;
    const id = `evt_${t}_${i}`;
    const types = [TYPES[i % 3]];
    doc.events.push({
      id,
      types,
      source: 'user',
      confirmedByUser: true,
      confirmation: 'manual',
      startTime: t,
      endTime: t + 60_000,
      durationMs: 60_000,
      amountMl: i % 3 === 0 ? 250 : null,
      note: i % 7 === 0 ? '喝了一杯温水，感觉好多了' : null,
      rewardGranted: true,
      createdAt: t,
      revisions: i % 20 === 0 ? [{ at: t + 1000, types, startTime: t - 1000, endTime: t }] : [],
    });
    const src = `${id}:${types[0]}`;
    doc.ledger.push(
      { id: `${src}:energy`, kind: 'energy', amount: 4, sourceEventId: id, createdAt: t },
      { id: `${src}:xp`, kind: 'xp', amount: 2, sourceEventId: id, createdAt: t },
      { id: `${src}:bond`, kind: 'bond', amount: 1, sourceEventId: id, createdAt: t },
    );
  }
  doc.segments = Array.from({ length: 600 }, (_, i) => {
    const s = now - (600 - i) * 600_000;
    return { id: `seg_${s}`, start: s, end: s + 600_000, state: i % 4 === 0 ? 'idle' : 'active' };
  });
  doc.goals = Array.from({ length: Math.floor(events / 200) }, (_, i) => {
    const t = t0 + i * 200 * step;
    return { id: `goal_${t}`, text: '每天喝够八杯水', createdAt: t, updatedAt: t, dueDate: null, scope: 'day', doneAt: i % 2 === 0 ? t + 3_600_000 : null, skippedAt: null, archivedAt: null };
  });
  doc.reflections = Array.from({ length: Math.floor(events / 80) }, (_, i) => {
    const t = t0 + i * 80 * step;
    return { id: `refl_${t}`, date: dayKeyAt(t, 4), text: '今天状态不错，下午散了步。', mood: 'good', createdAt: t, updatedAt: t };
  });
  const candidates = Array.from({ length: 40 }, (_, i) => place(i));
  doc.travel.home = { label: '家', city: '上海', region: null, country: null, lat: 31.2, lon: 121.4, source: 'manual', updatedAt: t0 };
  doc.travel.candidates = candidates;
  const trips = Math.floor(events / 80);
  doc.travel.trips = Array.from({ length: trips }, (_, i) => {
    const startedAt = t0 + i * 80 * step;
    const endsAt = startedAt + 2_700_000;
    const p = candidates[i % 40];
    const collectible = {
      id: `col_${i % 40}`,
      placeId: `overture:${p.providerId}`,
      name: '梧桐叶书签',
      family: 'green',
      text: '按那个地方画的小物，不声称是实物样本。',
      firstAt: endsAt,
      visitCount: 1,
    };
    return {
      id: `trip_${i}`,
      place: p,
      startedAt,
      endsAt,
      status: 'settled',
      visitNo: Math.floor(i / 40) + 1,
      collectible,
      receipt: {
        no: i + 1,
        printedAt: endsAt,
        tornAt: null,
        snapshot: {
          lines: Array(23).fill('TRIP RECEIPT              No. 0001'),
          place: p,
          startedAt,
          endsAt,
          experience: Array(3).fill('街角有人等车，有人拎着菜，城市照常运转。'),
          collectible,
        },
      },
    };
  });
  doc.travel.nextReceiptNo = trips;
  return doc;
}

const run = (bin, args, input) =>
  execFileSync(bin, args, { input, env: { ...process.env, TZ }, encoding: 'utf8', maxBuffer: 1 << 30 });

/**
 * A harness session on a data folder holding the long history: `steps` (session instructions)
 * run after the clock is set to `now`. Each answer line goes through `pick` (its text and its
 * place), and what it gives is kept: a hundred thousand records make answers of tens of
 * megabytes, so a caller keeps what it needs of each.
 */
export async function historySession(bin, { events, years = 10, now }, steps, pick = (line) => JSON.parse(line)) {
  const dir = mkdtempSync(join(tmpdir(), 'tide-history-'));
  try {
    const doc = fillHistory(JSON.parse(run(bin, ['doc', 'default', '--time', String(now - years * 365 * DAY)])), { events, years, now });
    const file = join(dir, 'seed.json');
    writeFileSync(file, JSON.stringify(doc));
    run(bin, ['doc', 'save', dir, file]);
    rmSync(file);
    const child = spawn(bin, ['run', dir], { env: { ...process.env, TZ }, stdio: ['pipe', 'pipe', 'inherit'] });
    const kept = [];
    const lines = createInterface({ input: child.stdout, crlfDelay: Infinity });
    const ended = new Promise((ok, fail) => {
      child.on('error', fail);
      child.on('close', (code) => (code === 0 ? ok() : fail(new Error(`tide-harness run exited ${code}`))));
    });
    child.stdin.end([{ now }, ...steps].map((x) => JSON.stringify(x)).join('\n') + '\n');
    for await (const line of lines) if (line.trim()) kept.push(pick(line, kept.length));
    await ended;
    return kept;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
