// Builds the test page (with the development double of the native side) when it is
// missing or older than the sources.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

function newest(path) {
  const st = statSync(path);
  if (!st.isDirectory()) return st.mtimeMs;
  return Math.max(st.mtimeMs, ...readdirSync(path).map((n) => newest(join(path, n))));
}

const out = 'dist-e2e/index.html';
const inputs = ['src', 'art/favicon.png', 'index.html', 'vite.config.ts', 'package-lock.json'].filter(existsSync);
if (!existsSync(out) || Math.max(...inputs.map(newest)) > statSync(out).mtimeMs) {
  execFileSync('npx', ['vite', 'build', '--mode', 'e2e', '--logLevel', 'warn'], { stdio: 'inherit' });
}
