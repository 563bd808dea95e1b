// Makes the receipt and onboarding test fixtures in tests/fixtures/ from real harness
// snapshots: node scripts/receipt-fixtures.mjs [path/to/tide-harness]
// (default ../build/tide-harness). Times are in Asia/Shanghai.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const harness = process.argv[2] ?? new URL('../../build/tide-harness', import.meta.url).pathname;
const env = { ...process.env, TZ: 'Asia/Shanghai' };
const out = new URL('../tests/fixtures/', import.meta.url);
const local = (y, mo, d, h = 0, mi = 0) => Date.UTC(y, mo - 1, d, h - 8, mi);

/** Runs one harness session and returns the answers, one per answering instruction. */
function session(dir, lines) {
  const text = execFileSync(harness, ['run', dir], { input: lines.map((l) => JSON.stringify(l)).join('\n') + '\n', env, encoding: 'utf8' });
  return text.trim().split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

function reply(answer, what) {
  if (!answer || 'error' in answer) throw new Error(`${what}: ${JSON.stringify(answer)}`);
  return answer.reply;
}

function write(name, value) {
  writeFileSync(new URL(name, out), JSON.stringify(value, null, 1) + '\n');
  console.log(`wrote tests/fixtures/${name}`);
}

const NOW = local(2026, 12, 14, 19, 0); // a Monday evening
const present = { probe: { idleMs: 1000, screenLocked: false } };
mkdirSync(out, { recursive: true });
const temp = mkdtempSync(join(tmpdir(), 'tide-fixtures-'));
try {
  // A fresh document: the onboarding shows.
  {
    const [a] = session(join(temp, 'fresh'), [{ now: NOW }, present, { cmd: 'get_snapshot', args: {} }]);
    write('fresh-start.json', reply(a, 'fresh'));
  }

  // A day with care records, then the off-work receipt and the week's.
  const care = (types, amountMl, at, i) => [
    { now: at },
    { cmd: 'confirm_care', args: { types, amountMl, confirmation: 'manual', eventId: `fx_${i}`, operationId: `00000000-0000-4000-8000-00000000000${i}` } },
  ];
  const day = [
    { now: local(2026, 12, 14, 9, 0) },
    present,
    { cmd: 'complete_onboarding', args: {} },
    { tick: 60, stepMs: 60_000 },
    ...care(['water'], 250, local(2026, 12, 14, 10, 0), 1),
    ...care(['eyes'], null, local(2026, 12, 14, 11, 0), 2),
    ...care(['water', 'movement'], 300, local(2026, 12, 14, 15, 0), 3),
    { now: NOW },
  ];
  {
    const answers = session(join(temp, 'day'), [...day, { cmd: 'receipt_print_offwork', args: {} }]);
    answers.forEach((a, i) => reply(a, `day step ${i}`));
    write('receipt-offwork-printed.json', reply(answers[answers.length - 1], 'offwork'));
  }
  {
    const answers = session(join(temp, 'week'), [...day, { cmd: 'receipt_print_weekly', args: { weekStart: null } }]);
    answers.forEach((a, i) => reply(a, `week step ${i}`));
    write('receipt-week-printed.json', reply(answers[answers.length - 1], 'weekly'));
  }

  // A document with three settled trips and their printed receipts.
  {
    const dir = join(temp, 'trips');
    const doc = JSON.parse(execFileSync(harness, ['doc', 'default', '--time', String(NOW)], { env, encoding: 'utf8' }));
    doc.onboardingDone = true;
    const places = [
      { name: '西湖断桥', category: 'water', lat: 30.2587, lon: 120.1513, admin: '浙江省', country: '中国' },
      { name: '植物园', category: 'green', lat: 30.2713, lon: 120.1287, admin: '浙江省', country: '中国' },
      { name: '南宋御街', category: 'old', lat: 30.2448, lon: 120.1691, admin: '浙江省', country: '中国' },
    ];
    doc.travel = doc.travel ?? {};
    doc.travel.trips = places.map((place, i) => {
      const endsAt = local(2026, 12, 10 + i, 14 + i, 30);
      const snap = {
        lines: [], place: { provider: 'fixture', providerId: `p${i}`, ...place }, distanceM: 2400 + i * 900, bearingDeg: 45 * i,
        cost: 10, todayLeft: 20 - i, growth: 100 * (i + 1), startedAt: endsAt - 45 * 60_000, endsAt, originLabel: '家',
        originSource: 'manual', experience: [`在${place.name}慢慢走了一圈。`], visitNo: 1, band: 2, durationMs: 45 * 60_000,
        ...(i === 1 ? { collectible: { id: 'c1', placeId: 'p1', name: '松果', family: 'pinecone', text: '', firstAt: endsAt, visitCount: 1 } } : {}),
      };
      return {
        id: `trip_${i + 1}`, place: snap.place, distanceM: snap.distanceM, bearingDeg: snap.bearingDeg, band: 2,
        startedAt: snap.startedAt, endsAt, cost: 10, status: 'settled', visitNo: 1,
        receipt: { no: i + 1, printedAt: endsAt, tornAt: endsAt + 60_000, snapshot: snap },
      };
    });
    doc.travel.nextReceiptNo = 4;
    const file = join(temp, 'trips.json');
    writeFileSync(file, JSON.stringify(doc));
    execFileSync(harness, ['doc', 'save', dir, file], { env });
    const [a] = session(dir, [{ now: NOW }, present, { cmd: 'get_snapshot', args: {} }]);
    const s = reply(a, 'trips');
    if ((s.travel?.receipts ?? []).length !== 3) throw new Error(`expected three receipts, got ${JSON.stringify(s.travel?.receipts)}`);
    write('receipt-three-trips.json', s);
  }
} finally {
  rmSync(temp, { recursive: true, force: true });
}
