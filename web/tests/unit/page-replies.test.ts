// The page's bridge against the real host (the development harness in session mode): a page
// that names the snapshot it holds is answered with what changed since, and what the bridge
// then holds equals the whole snapshot the command answered. Skipped when no harness is built.
import { spawn } from 'node:child_process';
import type { ChildProcessWithoutNullStreams } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildBridge } from '../../src/bridge/native';
import type { PageBridge } from '../../src/bridge/native';
import type { Transport } from '../../src/bridge/transport';
import type { Snapshot } from '../../src/types';

const root = resolve(new URL('.', import.meta.url).pathname, '../../..');
const harness = [process.env.TIDE_HARNESS, join(root, 'build/tide-harness'), join(root, 'build-test/tide-harness'), join(root, 'build-dev/tide-harness')].find(
  (p) => p && existsSync(p),
);

const NOW = Date.UTC(2026, 2, 4, 2, 0, 0);

/** One harness session with --events: instructions in, answers and the main window's events out. */
class Session {
  child: ChildProcessWithoutNullStreams;
  dir = mkdtempSync(join(tmpdir(), 'tide-page-replies-'));
  private lines: string[] = [];
  private waiting: ((line: string) => void) | null = null;
  listeners = new Map<string, (payload: unknown) => void>();
  wholes: unknown[] = [];
  pageBytes = 0;

  constructor(bin: string) {
    this.child = spawn(bin, ['run', this.dir, '--events'], { env: { ...process.env, TZ: 'Asia/Shanghai' } });
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      const w = this.waiting;
      if (w) {
        this.waiting = null;
        w(line);
      } else this.lines.push(line);
    });
  }
  private next(): Promise<string> {
    const l = this.lines.shift();
    if (l !== undefined) return Promise.resolve(l);
    return new Promise((ok) => (this.waiting = ok));
  }
  send(instruction: object) {
    this.child.stdin.write(JSON.stringify(instruction) + '\n');
  }
  /** The answer of one command; the events before it go to the page's listeners, in order. */
  async answer(): Promise<Record<string, unknown>> {
    for (;;) {
      const line = await this.next();
      const a = JSON.parse(line) as Record<string, unknown>;
      if ('event' in a) {
        if (a.target === 'main') {
          this.pageBytes += JSON.stringify(a.payload).length;
          this.listeners.get(a.event as string)?.(a.payload);
        }
        continue;
      }
      return a;
    }
  }
  transport(): Transport {
    return {
      invoke: async (command, args) => {
        this.send({ cmd: command, args, page: true });
        const a = await this.answer();
        if ('error' in a) throw a.error;
        this.wholes.push(a.reply);
        this.pageBytes += JSON.stringify(a.page).length;
        return a.page;
      },
      listen: async (event, cb) => {
        this.listeners.set(event, cb);
        return () => this.listeners.delete(event);
      },
    };
  }
  async close() {
    this.child.stdin.end();
    await new Promise((ok) => this.child.on('close', ok));
    rmSync(this.dir, { recursive: true, force: true });
  }
}

describe.skipIf(!harness)('command replies against the host', () => {
  let s: Session;
  let other: Session;
  let bridge: PageBridge;
  beforeAll(async () => {
    // A second data folder whose export the table imports.
    other = new Session(harness!);
    other.send({ now: NOW - 86_400_000 });
    other.send({ cmd: 'confirm_care', args: { types: ['eyes'] } });
    await other.answer();
    other.send({ dialog: join(other.dir, 'backup.json') });
    other.send({ cmd: 'export_data', args: {} });
    await other.answer();

    s = new Session(harness!);
    s.send({ now: NOW });
    s.send({ cmd: 'complete_onboarding', args: {} });
    await s.answer();
    s.send({ cmd: 'travel_set_home', args: { label: '家', city: '上海', lat: 31.2, lon: 121.4, source: 'manual' } });
    await s.answer();
    s.send({ cmd: 'travel_keep_place', args: { place: ['osm', 'node/88', '江边', 'water', 31.25, 121.5, null, '中国'] } });
    await s.answer();
    // A long history the replies must leave out: a week of records.
    for (let i = 0; i < 60; i++) {
      s.send({ cmd: 'create_backfill', args: { types: [['water', 'eyes', 'movement'][i % 3]], startTime: NOW - 6 * 86_400_000 + i * 7_200_000, endTime: NOW - 6 * 86_400_000 + i * 7_200_000 + 60_000, amountMl: i % 3 === 0 ? 250 : null } });
      await s.answer();
    }
    bridge = await buildBridge(s.transport(), { heldSnapshots: true });
    // The main window is shown: it is sent the whole snapshot first, then patches.
    s.send({ cmd: 'open_main', args: {} });
    await s.answer();
    s.send({ tick: 1 });
    s.send({ cmd: 'get_snapshot', args: {} });
    await s.answer();
  }, 60_000);
  afterAll(async () => {
    await s?.close();
    await other?.close();
  });

  const today = '2026-03-04';
  const table: [string, (b: PageBridge, held: Snapshot) => Promise<unknown>][] = [
    ['water', (b) => b.invoke('confirm_care', { types: ['water'], amountMl: 250 })],
    ['undo', (b, held) => b.invoke('undo_last', { eventId: held.undo?.eventId ?? null })],
    ['water again', (b) => b.invoke('confirm_care', { types: ['water'], amountMl: 300 })],
    ['note', (b) => b.invoke('reflection_save', { date: today, text: '下午散了步', mood: 'good' })],
    ['goal', (b) => b.invoke('goal_add', { text: '多走路' })],
    ['goal ticked', (b, held) => b.invoke('goal_done', { id: held.goals!.at(-1)!.id, done: true })],
    ['trip start', (b) => b.invoke('travel_start', { placeId: 'osm:node/88' })],
    [
      'import',
      async (b) => {
        s.send({ dialog: join(other.dir, 'backup.json') });
        await b.invoke('import_preview');
        return b.invoke('import_commit', { mode: 'merge' });
      },
    ],
  ];

  it.each(table)('%s: the page holds the whole snapshot after the reply', async (_what, run) => {
    const seen: Snapshot[] = [];
    const off = bridge.subscribe((snap) => seen.push(snap));
    const before = s.pageBytes;
    s.send({ advance: 120_000 });
    const held = (await bridge.invoke('get_snapshot')) as Snapshot;
    const got = (await run(bridge, held)) as Snapshot;
    off();
    const whole = s.wholes[s.wholes.length - 1] as Snapshot;
    expect(got).toEqual(whole);
    expect(seen[seen.length - 1]).toEqual(whole);
    // The week of records went to the page once, not with each command.
    if (_what !== 'import') expect(s.pageBytes - before).toBeLessThan(JSON.stringify(whole.events).length);
  });

  it('a new page that holds nothing is answered whole, and the next reply patches it', async () => {
    const page = await buildBridge(s.transport(), { heldSnapshots: true });
    const first = (await page.invoke('confirm_care', { types: ['eyes'] })) as Snapshot;
    expect(first).toEqual(s.wholes[s.wholes.length - 1]);
    const second = (await page.invoke('confirm_care', { types: ['movement'] })) as Snapshot;
    expect(second).toEqual(s.wholes[s.wholes.length - 1]);
  });
});
