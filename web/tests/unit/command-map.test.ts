// The page's map of commands (src/bridge/commands.ts) names what the native catalogue
// declares: a command renamed on one side only fails here, not at the user's click.
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const MAP = readFileSync(resolve(process.cwd(), 'src/bridge/commands.ts'), 'utf8');
const NATIVE = resolve(process.cwd(), '../src/commands');

const pageNames = [...MAP.matchAll(/^ {2}([a-z_]+): \{ ?$|^ {2}([a-z_]+): \{ args\b/gm)].map((m) => m[1] ?? m[2]);

function nativeText(): string {
  return readdirSync(NATIVE)
    .filter((f) => /\.(cpp|h)$/.test(f))
    .map((f) => readFileSync(join(NATIVE, f), 'utf8'))
    .join('\n');
}

describe('the command map', () => {
  it('reads every entry of the map', () => {
    expect(pageNames.length).toBeGreaterThan(90);
    expect(new Set(pageNames).size).toBe(pageNames.length);
  });

  it('names only commands the native side declares, and all of them', () => {
    const text = nativeText();
    expect(pageNames.filter((n) => !text.includes(`"${n}"`))).toEqual([]);
    // The catalogue's rows open with the command's name.
    const declared = [...text.matchAll(/push_back\(\{"([a-z_]+)"/g)].map((m) => m[1]).filter((n) => !pageNames.includes(n));
    expect(declared).toEqual([]);
  });
});
