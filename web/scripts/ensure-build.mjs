// Builds a page when it is missing or older than its sources: the test page (with the
// development double of the native side) by default, the application's page with
// `production` (scripts/build, so that the user's commands after a build rebuild nothing).
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

function newest(path) {
  const st = statSync(path);
  if (!st.isDirectory()) return st.mtimeMs;
  return Math.max(st.mtimeMs, ...readdirSync(path).map((n) => newest(join(path, n))));
}

const production = process.argv[2] === 'production';
const out = production ? 'dist/index.html' : 'dist-e2e/index.html';
const inputs = ['src', 'art/favicon.png', 'index.html', 'vite.config.ts', 'package.json', 'package-lock.json',
  'tsconfig.json', 'tsconfig.app.json'].filter(existsSync);
if (!existsSync(out) || Math.max(...inputs.map(newest)) > statSync(out).mtimeMs) {
  if (production) execFileSync('npm', ['run', '--silent', 'build'], { stdio: 'inherit' });
  else execFileSync('npx', ['vite', 'build', '--mode', 'e2e', '--logLevel', 'warn'], { stdio: 'inherit' });
}
