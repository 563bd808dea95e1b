// Unit tests, then the end-to-end tests against the built page.
import { execSync } from 'node:child_process';

execSync('npm run --silent test:unit', { stdio: 'inherit' });
execSync('npm run --silent test:e2e', { stdio: 'inherit' });
