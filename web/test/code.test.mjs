// What the two modules' code holds, read with llvm-objdump: SIMD128
// instructions in the SIMD module's kernels and nowhere in the plain module,
// and in neither a start function or global constructors (which the linker
// would run before every call of an export).
//   node code.test.mjs LLVM_OBJDUMP SIMD.wasm PLAIN.wasm
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';

const [objdump, simd, plain] = process.argv.slice(2);
const read = (args, file) => execFileSync(objdump, [...args, file], { encoding: 'utf8' });

// Each function's name and its instructions' mnemonics.
function functions(file) {
  const found = new Map();
  let current = null;
  for (const line of read(['-d'], file).split('\n')) {
    const name = line.match(/^[0-9a-f]+ <(.*)>:$/);
    if (name) found.set(current = name[1], []);
    const instruction = line.match(/^ +[0-9a-f]+:(?: [0-9a-f]{2})+\s+([a-z0-9_.]+)/);
    if (instruction && current) found.get(current).push(instruction[1]);
  }
  return found;
}

const isSimd = (mnemonic) => /^(v128|i8x16|i16x8|i32x4|i64x2|f32x4|f64x2)\./.test(mnemonic);

test('the SIMD module draws with SIMD128: lane compares, shuffles, 128-bit loads and stores', () => {
  const code = functions(simd);
  const kernels = [...code.keys()].filter((name) => name.includes('_WasmSimd128('));
  assert.equal(kernels.length, 4, `row and pair functions for 16- and 32-bit pixels: ${kernels}`);
  for (const name of kernels) {
    const used = new Set(code.get(name));
    const compare = name.includes('short') ? 'i16x8.eq' : 'i32x4.eq';
    for (const mnemonic of [compare, 'i8x16.shuffle', 'v128.load', 'v128.store', 'v128.xor']) {
      assert.ok(used.has(mnemonic), `${name} has no ${mnemonic}`);
    }
  }
});

test('the plain module has no SIMD instruction at all', () => {
  for (const [name, mnemonics] of functions(plain)) {
    assert.deepEqual(mnemonics.filter(isSimd), [], name);
  }
});

for (const [what, file] of [['SIMD', simd], ['plain', plain]]) {
  test(`the ${what} module has no start function and no global constructors`, () => {
    assert.doesNotMatch(read(['-h'], file), /\bSTART\b/);
    for (const name of functions(file).keys()) {
      assert.doesNotMatch(name, /__wasm_call_ctors|_GLOBAL__sub_I|__cxx_global_var_init/, name);
    }
  });
}
