// The application build: what the native side embeds.
import { before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

// The page the native side embeds (web/dist), built first when its sources changed.
const out = 'dist';
before(() => {
  execFileSync('node', ['scripts/ensure-build.mjs', 'production'], { stdio: 'inherit' });
});

describe('application build', () => {
  it('writes the document with its language, title, icon, module script and stylesheet', () => {
    const html = readFileSync(join(out, 'index.html'), 'utf8');
    assert.match(html, /<html lang="zh-CN">/);
    assert.match(html, /<meta charset="UTF-8" \/>/);
    assert.match(html, /<meta name="viewport" content="width=device-width, initial-scale=1" \/>/);
    assert.match(html, /<title>TideMark<\/title>/);
    assert.match(html, /<link rel="icon" type="image\/png" href="\.\/favicon\.png" \/>/);
    assert.match(html, /<script type="module" crossorigin src="\.\/assets\/index-[A-Za-z0-9_-]{8}\.js"><\/script>/);
    assert.match(html, /<link rel="stylesheet" crossorigin href="\.\/assets\/index-[A-Za-z0-9_-]{8}\.css">/);
    assert.match(html, /<div id="root"><\/div>/);
    assert.doesNotMatch(html, /<script(?![^>]*src=)[^>]*>/, 'no inline script');
    // The bridge's own modules are named up front, so they arrive with the main script.
    const preloaded = [...html.matchAll(/<link rel="modulepreload" crossorigin href="\.\/assets\/([a-z]+)-[A-Za-z0-9_-]{8}\.js">/g)].map((m) => m[1]);
    assert.deepEqual(preloaded.sort(), ['core', 'event']);
    const png = readFileSync(join(out, 'favicon.png'));
    assert.equal(png.readUInt32BE(16), 64);
    assert.equal(png.readUInt32BE(20), 64);
  });

  it('names every asset {stem}-{hash}.{ext} and leaves the development double out', () => {
    assert.deepEqual(readdirSync(out).sort(), ['assets', 'favicon.png', 'index.html']);
    const names = readdirSync(join(out, 'assets'));
    for (const name of names) assert.match(name, /^[A-Za-z0-9_.-]+-[A-Za-z0-9_-]{8}\.[a-z0-9]+$/, name);
    const scripts = names.filter((n) => n.endsWith('.js'));
    assert.deepEqual(scripts.map((n) => n.replace(/-[A-Za-z0-9_-]{8}\.js$/, '')).sort(), ['core', 'event', 'index']);
    for (const n of scripts) {
      const text = readFileSync(join(out, 'assets', n), 'utf8');
      assert.doesNotMatch(text, /__tideMock|__TIDE_MOCK_FIXTURE__/, n);
    }
    // Every reference between the page's own files is relative.
    const css = names.filter((n) => n.endsWith('.css')).map((n) => readFileSync(join(out, 'assets', n), 'utf8')).join('');
    assert.doesNotMatch(css, /url\(\/(?!\/)/);
  });
});
