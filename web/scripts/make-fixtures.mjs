// Writes the end-to-end fixtures of the settings page and the rest room: snapshots as the
// real host answers them, taken from `tide-harness run` sessions on a fresh data folder.
//
//   node scripts/make-fixtures.mjs [path/to/tide-harness]
//
// The harness defaults to ../build/tide-harness (scripts/build). The fixtures are
// committed; run this again when the snapshot's shape changes.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const harness = process.argv[2] ?? new URL('../../build/tide-harness', import.meta.url).pathname;
const outDir = new URL('../tests/fixtures/', import.meta.url).pathname;
// 2026-12-14 15:00 in UTC+8, the zone of the end-to-end tests.
export const FIXTURE_NOW = Date.UTC(2026, 11, 14, 7, 0);

function session(lines) {
  const dir = mkdtempSync(join(tmpdir(), 'tide-fixture-'));
  try {
    const input = [{ now: FIXTURE_NOW }, ...lines].map((l) => JSON.stringify(l)).join('\n') + '\n';
    const out = execFileSync(harness, ['run', dir], { input, env: { ...process.env, TZ: 'Asia/Shanghai', TIDE_WELL_TELEMETRY: '0' } });
    return out
      .toString()
      .trim()
      .split('\n')
      .filter(Boolean)
      .map((l) => JSON.parse(l));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const replyOf = (answer) => {
  if (!('reply' in answer)) throw new Error(`the harness refused: ${JSON.stringify(answer)}`);
  return answer.reply;
};

// A settled home: onboarding done, a few minutes of activity.
const base = [{ cmd: 'complete_onboarding', args: {} }, { tick: 5 }];
const plain = replyOf(session([...base, { cmd: 'get_snapshot', args: {} }]).at(-1));

// The same home with an API key stored: the snapshot shows the mask.
const withKey = structuredClone(plain.settings);
withKey.ai = { ...withKey.ai, enabled: true, provider: 'openaiCompatible', apiKey: 'sk-fixture-0001' };
const keyed = session([...base, { cmd: 'save_settings', args: { settings: withKey } }, { cmd: 'get_snapshot', args: {} }]);
if (JSON.stringify(replyOf(keyed[0])) !== '[]') throw new Error(`save_settings refused the key: ${JSON.stringify(keyed[0])}`);

mkdirSync(outDir, { recursive: true });
writeFileSync(join(outDir, 'snapshot-home.json'), JSON.stringify(plain, null, 2) + '\n');
writeFileSync(join(outDir, 'snapshot-ai-key.json'), JSON.stringify(replyOf(keyed[1]), null, 2) + '\n');
console.log(`fixtures written to ${outDir}`);
