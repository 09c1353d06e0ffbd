// The npm package as a user gets it: installed from its tarball, offline,
// into a fresh folder, then used there by package-check.mjs in a Node.js
// started with the given flags (e.g. --no-enable-sse4-1, which leaves V8
// without WebAssembly SIMD).
//   node package.test.mjs TARBALL KERNEL [NODE_FLAG...]
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const [tarballArgument, kernel, ...nodeFlags] = process.argv.slice(2);
const tarball = resolve(tarballArgument);
const here = dirname(fileURLToPath(import.meta.url));
const folder = mkdtempSync(join(tmpdir(), 'quorvix-package-'));
after(() => rmSync(folder, { recursive: true, force: true }));

test('installs offline from the tarball, with exactly its files', () => {
  writeFileSync(join(folder, 'package.json'), '{"private": true, "type": "module"}\n');
  execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--ignore-scripts', tarball],
    { cwd: folder, stdio: ['ignore', 'ignore', 'inherit'] });
  assert.deepEqual(readdirSync(join(folder, 'node_modules', 'quorvix')).sort(),
    ['LICENSE', 'README.md', 'index.d.ts', 'index.js', 'modules.js', 'package.json']);
});

test(`works there under node ${nodeFlags.join(' ')}, with the ${kernel} kernel`, () => {
  execFileSync(process.execPath, [...nodeFlags, join(here, 'package-check.mjs'), folder, kernel],
    { stdio: 'inherit' });
});
