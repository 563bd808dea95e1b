// The page speaks of what a Linux desktop has: the tray (or the top bar), the desktop's
// notification settings, the file manager. Names of another system's places would send
// the user looking for something that is not there.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = resolve(process.cwd(), 'src');
const FOREIGN = ['菜单栏', '系统设置 →', '访达', 'Finder', '程序坞', '启动台', 'macOS'];

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = join(dir, e.name);
    if (e.isDirectory()) return sourceFiles(p);
    return /\.tsx?$/.test(e.name) ? [p] : [];
  });
}

describe('the page names Linux places', () => {
  it('no text names a place of another desktop', () => {
    const hits: string[] = [];
    for (const file of sourceFiles(SRC)) {
      const text = readFileSync(file, 'utf8');
      for (const word of FOREIGN) if (text.includes(word)) hits.push(`${relative(SRC, file)}: ${word}`);
    }
    expect(hits).toEqual([]);
  });
});
