// The page's map of commands (src/bridge/commands.ts) names what the native catalogue
// declares: a command renamed on one side only fails here, not at the user's click.
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const MAP = readFileSync(resolve(process.cwd(), 'src/bridge/commands.ts'), 'utf8');
const NATIVE = resolve(process.cwd(), '../src/commands');

const pageNames = [...MAP.matchAll(/^ {2}([a-z_]+): \{ ?$|^ {2}([a-z_]+): \{ args\b/gm)].map((m) => m[1] ?? m[2]);

/** Every C++ source below the native commands' folder, as one text. */
function nativeText(dir = NATIVE): string {
  return readdirSync(dir, { withFileTypes: true })
    .map((e) => {
      const p = join(dir, e.name);
      if (e.isDirectory()) return nativeText(p);
      return /\.(cpp|h)$/.test(e.name) ? readFileSync(p, 'utf8') : '';
    })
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
