import { describe, expect, it } from 'vitest';
import { existsSync, readdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { AMBIENCE_LAYERS } from '../../src/audio/ambience';
import { AWAY_ANSWERS } from '../../src/away/awayTexts';

// The art set lives in src/assets as {stem}.{ext}; these are the files the page asks for.
const dir = resolve(process.cwd(), 'src/assets');

const used = [
  ...['drink', 'gaze', 'stretch'].flatMap((p) => [`otter-${p}.png`, `otter-${p}-loop.webp`]),
  'otter-welcome.png',
  'otter-peek.png',
  ...['water', 'eyes', 'movement'].flatMap((k) => [`benefit-${k}.webp`, `benefit-${k}-poster.webp`]),
  'water.png',
  'gaze.png',
  'movement.png',
  'rest.png',
  'prop-path-note.png',
  'portrait-think.png',
  'portrait-peek.png',
  ...AWAY_ANSWERS.map((a) => a.art),
  ...Object.values(AMBIENCE_LAYERS).flatMap((layers) => layers.map((l) => l.file)),
];

describe('art the page uses', () => {
  it('is all in the art set', () => {
    expect(existsSync(dir)).toBe(true);
    const have = new Set(readdirSync(dir));
    expect([...new Set(used)].filter((n) => !have.has(n))).toEqual([]);
  });
});
