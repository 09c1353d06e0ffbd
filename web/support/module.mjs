// One of the built WebAssembly modules, instantiated as a web emulator or the
// package would, with views of its memory that follow it as it grows.
import { readFileSync } from 'node:fs';

export async function loadModule(file) {
  const module = await WebAssembly.compile(readFileSync(file));
  const instance = await WebAssembly.instantiate(module, {});
  const { exports } = instance;
  return {
    module,
    exports,
    bytes: () => new Uint8Array(exports.memory.buffer),
    view: (Type, address, length) => new Type(exports.memory.buffer, address, length),
  };
}
