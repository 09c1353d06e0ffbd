#!/bin/sh
# The whole test suite, from a fresh Debian 12 machine: installs what is
# missing, then configures, builds and tests every preset: the Linux module
# (also on older and newer processor models under qemu), the 32- and 64-bit
# Windows DLLs (under wine, where the kernel runs their programs), the 32-bit
# module and the shipped 32-bit DLL under qemu-i386, the 64-bit and 32-bit ARM
# modules under qemu-aarch64 and qemu-arm, the AddressSanitizer+UBSan
# and ThreadSanitizer builds, a bounded run of the frame fuzzer, and the
# WebAssembly modules, npm package and page under Node.js and headless Chromium.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh

start=$(date +%s)
passed=0
skipped=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# win32 comes before win64 and x86-32, which read its DLL.
for preset in native win32 win64 x86-32 arm64 armhf asan tsan fuzz wasm; do
  echo "== $preset"
  t0=$(date +%s)
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel 2
  ctest --preset "$preset" --output-log "$log"
  # The wine presets' persistent wineserver and services end with the run.
  if [ -d "build/$preset/wineprefix" ]; then
    WINEPREFIX="$PWD/build/$preset/wineprefix" wineserver -k 2>/dev/null || true
  fi
  count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
  # Tests that skip themselves (a kernel the processor lacks, a check that
  # needs the processor's own /proc/cpuinfo) pass in ctest's count.
  skips=$(grep -c '(Skipped)$' "$log" || true)
  passed=$((passed + ${count:-0} - skips))
  skipped=$((skipped + skips))
  echo "== $preset: ${count:-0} tests ($skips of them skipped) in $(($(date +%s) - t0)) s"
done

# How the shipped 32-bit DLL was tested on this machine.
tests_of() { ctest --test-dir "$1" -N -R "$2" | sed -n 's/^Total Tests: //p'; }
echo "== the 32-bit DLL (build/win32/Quorvix.rpi):"
for model in pentium2 pentium3 Conroe Haswell; do
  echo "   $(tests_of build/x86-32 "^$model\.(pe-loader|PeImage)\.") tests through the tests' PE loader under qemu-i386 -cpu $model"
done
if [ "$(tests_of build/win32 '^LoadLibrary\.')" -gt 0 ]; then
  echo "   $(tests_of build/win32 '^LoadLibrary\.') tests through LoadLibrary under 32-bit wine"
else
  echo "   not under 32-bit wine: this kernel runs no 32-bit code"
fi
# The ARM modules' processor models, and the kernel each chose.
for preset in arm64 armhf; do
  echo "== the $preset module under qemu:"
  for test in $(ctest --test-dir "build/$preset" -N -R '\.ExecutedCode\.' | sed -n 's/.*Test *#[0-9]*: //p'); do
    model=${test%%.*}
    kernel=${test##*ExecutedCode.}
    echo "   $(tests_of "build/$preset" "^$model\.") tests on $model, which ran the ${kernel%Kernel} kernel"
  done
done
echo "== every preset in $(($(date +%s) - start)) s"
echo "all presets: $passed passed, 0 failed, $skipped skipped"
