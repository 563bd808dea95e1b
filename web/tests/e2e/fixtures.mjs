// Snapshots for the settings and rest room tests, as the real host answers them: taken
// from `tide-harness run` sessions on fresh data folders when the tests start.
import { runSession } from '../../scripts/harness-fixtures.mjs';

// 2026-12-14 15:00 in UTC+8, the zone of the end-to-end tests.
export const FIXTURE_NOW = Date.UTC(2026, 11, 14, 7, 0);
export const FIXTURE_KEY = 'sk-fixture-0001';

const cmd = (name, args = {}) => ({ cmd: name, args });
const replyOf = (answer) => {
  if (!answer || !('reply' in answer)) throw new Error(`the harness refused: ${JSON.stringify(answer)}`);
  return answer.reply;
};

/** The first lines of a settled home: onboarding done, a few seconds of activity. */
export const SETTLED = [{ now: FIXTURE_NOW }, cmd('complete_onboarding'), { tick: 5 }];

/** home: the settled home; keyed: the same with an API key stored (the snapshot shows the mask). */
export async function settingsSnapshots() {
  const plain = await runSession([...SETTLED, cmd('get_snapshot')]);
  const home = replyOf(plain.at(-1));
  const withKey = structuredClone(home.settings);
  withKey.ai = { ...withKey.ai, enabled: true, provider: 'openaiCompatible', apiKey: FIXTURE_KEY };
  const keyed = await runSession([...SETTLED, cmd('save_settings', { settings: withKey }), cmd('get_snapshot')]);
  if (JSON.stringify(replyOf(keyed.at(-2))) !== '[]') throw new Error(`save_settings refused the key: ${JSON.stringify(keyed.at(-2))}`);
  return { home, keyed: replyOf(keyed.at(-1)) };
}

/** The settled home with `settings` saved with each city name in turn: one host's snapshot after each save. */
export async function citySnapshots(settings, names) {
  const answers = await runSession([
    ...SETTLED,
    ...names.flatMap((userCity) => [cmd('save_settings', { settings: { ...settings, userCity } }), cmd('get_snapshot')]),
  ]);
  const tail = answers.slice(-2 * names.length);
  return names.map((name, i) => {
    const issues = replyOf(tail[2 * i]);
    if (JSON.stringify(issues) !== '[]') throw new Error(`save_settings refused ${name}: ${JSON.stringify(issues)}`);
    return replyOf(tail[2 * i + 1]);
  });
}
