// Writes the npm package's folder (ready for `npm pack`) and the page from
// the two built WebAssembly modules:
//   node build.mjs --version V --simd SIMD.wasm --plain PLAIN.wasm
//                  --licence LICENSE --package DIR --page FILE.html
// The modules' bytes go into the package's modules.js as base64, so that
// nothing is loaded by URL; the page is one file with the package's code,
// its own script and its style inline.
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const web = dirname(dirname(fileURLToPath(import.meta.url)));
const { values: args } = parseArgs({
  options: Object.fromEntries(
    ['version', 'simd', 'plain', 'licence', 'package', 'page'].map((name) => [name, { type: 'string' }])),
});
for (const [name, value] of Object.entries(args)) if (!value) throw new Error(`--${name} is missing`);

const source = (...path) => readFileSync(join(web, ...path), 'utf8');
const base64 = (file) => readFileSync(file).toString('base64');
const modules = `// The WebAssembly modules, base64: with SIMD128 and without.
export const simdModule = '${base64(args.simd)}';
export const plainModule = '${base64(args.plain)}';
`;

// The package.
rmSync(args.package, { recursive: true, force: true });
mkdirSync(args.package, { recursive: true });
const manifest = JSON.parse(source('package', 'package.json'));
manifest.version = args.version;
writeFileSync(join(args.package, 'package.json'), `${JSON.stringify(manifest, null, 2)}\n`);
writeFileSync(join(args.package, 'modules.js'), modules);
for (const file of ['index.js', 'index.d.ts', 'README.md']) {
  copyFileSync(join(web, 'package', file), join(args.package, file));
}
copyFileSync(args.licence, join(args.package, 'LICENSE'));

// The page: the modules, the package's code without its one import, and the
// page's script, in one module script.
const packageCode = source('package', 'index.js');
const importLine = "import { simdModule, plainModule } from './modules.js';\n";
if (!packageCode.includes(importLine)) throw new Error(`index.js no longer has: ${importLine}`);
const script = [modules, packageCode.replace(importLine, ''), source('page', 'page.js')]
  .join('\n').replace(/^export /gm, '');
const fill = (text, marker, content) => {
  if (!text.includes(marker)) throw new Error(`quorvix.html has no ${marker}`);
  return text.replace(marker, () => content);
};
let page = source('page', 'quorvix.html');
page = fill(page, '/*@style*/', source('page', 'page.css'));
page = fill(page, '/*@script*/', script);
mkdirSync(dirname(args.page), { recursive: true });
writeFileSync(args.page, page);
