// Runs the end-to-end files side by side. Node's default (one file fewer than the cores)
// runs them one at a time on a two-core machine, where a file's browser leaves part of the
// cores idle: two at a time end sooner there.
import { spawnSync } from 'node:child_process';
import { availableParallelism } from 'node:os';

const concurrency = Math.max(2, availableParallelism() - 1);
const files = process.argv.length > 2 ? process.argv.slice(2) : ['tests/e2e/'];
const r = spawnSync(process.execPath, ['--test', `--test-concurrency=${concurrency}`, ...files], { stdio: 'inherit' });
process.exit(r.status ?? 1);
