// Deterministic test and benchmark frames of 16- or 32-bit pixels, the same
// on every run: pixel-art-like areas and the awkward cases for an equality
// rule.

// A small linear congruential generator.
export function lcg(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state >>> 8;
  };
}

const kFew16 = [0x1234, 0x2345, 0x3456];
// RGBA (little-endian words): two opaque colours and the first again with
// another alpha, so that a rule that ignored alpha would merge them.
const kFew32 = [0xff2040c0, 0xff20c040, 0x802040c0];

export const patterns = {
  // three colours at random: equal neighbours everywhere
  few: (bits, random) => (bits === 16 ? kFew16 : kFew32)[random() % 3],
  // two values a single bit apart
  oneBit: (bits, random) => (bits === 16 ? 0x4a52 : 0xff4a5200) + (random() & 1),
  // every bit random: hardly any equal neighbours
  noise: (bits, random) => (bits === 16 ? random() & 0xffff : (random() ^ (random() << 16)) >>> 0),
  // blocky shapes with outlines and diagonals, as in sprites
  sprite: (bits, random, x, y) => {
    const inside = x % 16 >= 3 && x % 16 < 12 && y % 12 >= 2 && y % 12 < 10;
    const rim = inside && (x % 16 === 3 || x % 16 === 11 || y % 12 === 2 || y % 12 === 9);
    const diagonal = (x + y) % 7 === 0;
    const colours = bits === 16 ? [0x03e0, 0x0001, 0xf800, 0xffff] : [0xff3a7d2c, 0xff101010, 0xff2030e0, 0xffffffff];
    return colours[rim ? 1 : inside ? 2 : diagonal ? 3 : 0];
  },
};

// A width x height frame of the given pattern, as a Uint16Array or Uint32Array.
export function makeFrame(pattern, bits, width, height, seed = 1) {
  const pixels = bits === 16 ? new Uint16Array(width * height) : new Uint32Array(width * height);
  const random = lcg(seed * 2654435761 + width * 31 + height);
  const pick = patterns[pattern];
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) pixels[y * width + x] = pick(bits, random, x, y);
  }
  return pixels;
}
