// The npm package as a user gets it: installed from its tarball, offline,
// into a fresh folder, then used there by package-check.mjs in a Node.js
// started with the given flags (e.g. --no-enable-sse4-1, which leaves V8
// without WebAssembly SIMD). With --packages (the tests' node_modules), also
// bundled there by esbuild and its types checked by TypeScript's compiler.
//   node package.test.mjs --tarball TGZ --kernel NAME [--node-flag FLAG]... [--packages DIR]
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const { values: args } = parseArgs({
  options: {
    tarball: { type: 'string' }, kernel: { type: 'string' }, packages: { type: 'string' },
    'node-flag': { type: 'string', multiple: true, default: [] },
  },
});
const here = dirname(fileURLToPath(import.meta.url));
const folder = mkdtempSync(join(tmpdir(), 'quorvix-package-'));
after(() => rmSync(folder, { recursive: true, force: true }));
const nodeFlags = args['node-flag'];

test('installs offline from the tarball, with exactly its files', () => {
  writeFileSync(join(folder, 'package.json'), '{"private": true, "type": "module"}\n');
  execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--ignore-scripts', resolve(args.tarball)],
    { cwd: folder, stdio: ['ignore', 'ignore', 'inherit'] });
  assert.deepEqual(readdirSync(join(folder, 'node_modules', 'quorvix')).sort(),
    ['LICENSE', 'README.md', 'index.d.ts', 'index.js', 'modules.js', 'package.json']);
});

test(`works there under node ${nodeFlags.join(' ')}, with the ${args.kernel} kernel`, () => {
  execFileSync(process.execPath, [...nodeFlags, join(here, 'package-check.mjs'), folder, args.kernel],
    { stdio: 'inherit' });
});

if (args.packages) {
  const tools = createRequire(join(resolve(args.packages), 'package.json'));

  test('bundles with esbuild for the browser, with no file beside the bundle, and the bundle runs', async () => {
    writeFileSync(join(folder, 'app.js'), `import { createScaler } from 'quorvix';
const q = await createScaler();
const out = q.scaleRgba({ width: 2, height: 1, data: new Uint8ClampedArray([1, 2, 3, 255, 4, 5, 6, 255]) });
export const result = [q.kernel, out.width, out.height, ...out.data];
`);
    const outdir = join(folder, 'bundle');
    await tools('esbuild').build({
      entryPoints: [join(folder, 'app.js')], bundle: true, format: 'esm', platform: 'browser',
      target: 'es2022', outdir, logLevel: 'error',
    });
    assert.deepEqual(readdirSync(outdir), ['app.js']);
    const { result } = await import(join(outdir, 'app.js'));
    assert.deepEqual(result, [args.kernel, 4, 2,
      1, 2, 3, 255, 1, 2, 3, 255, 4, 5, 6, 255, 4, 5, 6, 255,
      1, 2, 3, 255, 1, 2, 3, 255, 4, 5, 6, 255, 4, 5, 6, 255]);
  });

  test('its types check a typical use under tsc --strict', () => {
    writeFileSync(join(folder, 'use.ts'), `import { createScaler, type RgbaImage, type Scaler } from 'quorvix';
async function frame(image: RgbaImage, target: RgbaImage, codes: Uint16Array): Promise<string> {
  const q: Scaler = await createScaler({ simd: false });
  const made: { width: number; height: number; data: Uint8ClampedArray } = q.scaleRgba(image);
  const same: RgbaImage = q.scaleRgba(image, target);
  const wide: Uint16Array = q.scale16(codes, 4, 2, new Uint16Array(32));
  const kernel: 'wasm-simd128' | 'reference' = q.kernel;
  return \`\${kernel} \${made.width} \${same.height} \${wide.length}\`;
}
export { frame };
`);
    writeFileSync(join(folder, 'bad.ts'), `import { createScaler } from 'quorvix';
const q = await createScaler({ simd: 'yes' });
q.scale16([1, 2], 2, 1);
`);
    const tsc = tools.resolve('typescript/bin/tsc');
    const options = ['--noEmit', '--strict', '--module', 'nodenext', '--target', 'es2022', '--skipLibCheck', 'false'];
    execFileSync(process.execPath, [tsc, ...options, join(folder, 'use.ts')], { cwd: folder, stdio: 'inherit' });
    // And a wrong use is caught.
    assert.throws(() => execFileSync(process.execPath, [tsc, ...options, join(folder, 'bad.ts')],
      { cwd: folder, stdio: 'pipe' }), (error) => /TS2322|TS2345/.test(error.stdout));
  });
}
