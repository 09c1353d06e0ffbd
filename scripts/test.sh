#!/bin/sh
# The whole test suite, from a fresh Debian 12 machine: installs what is
# missing, then configures, builds and tests every preset through its
# workflow preset, in CMakePresets.json's order: the Linux module (also on
# older and newer processor models under qemu), the 32- and 64-bit Windows
# DLLs (under wine, where the kernel runs their programs), the 32-bit module
# and the shipped 32-bit DLL under qemu-i386, the 64-bit and 32-bit ARM
# modules under qemu-aarch64 and qemu-arm, the AddressSanitizer+UBSan and
# ThreadSanitizer builds, a bounded run of the frame fuzzer, and the
# WebAssembly modules, npm package and page under Node.js and headless
# Chromium.
#
# Each preset's whole output goes to build/test-logs/<preset>.log; the
# terminal gets one line per preset and a summary, and, when a preset fails,
# its failed tests and the end of its log.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh

logs=build/test-logs
mkdir -p "$logs"
export CMAKE_BUILD_PARALLEL_LEVEL=2
start=$(date +%s)
passed=0
skipped=0
presets=$(cmake --workflow --list-presets | sed -n 's/^  "\([^"]*\)".*/\1/p')
for preset in $presets; do
  log=$logs/$preset.log
  printf '%-8s ' "$preset"
  t0=$(date +%s)
  status=0
  cmake --workflow --preset "$preset" >"$log" 2>&1 || status=$?
  # The wine presets' persistent wineserver and services end with the run.
  if [ -d "build/$preset/wineprefix" ]; then
    WINEPREFIX="$PWD/build/$preset/wineprefix" wineserver -k 2>/dev/null || true
  fi
  seconds=$(($(date +%s) - t0))
  if [ "$status" -ne 0 ]; then
    echo "FAILED after $seconds s (whole output: $log)"
    sed -n '/^The following tests FAILED:/,/^Errors while running/p' "$log"
    echo "--- the end of $log:"
    tail -n 40 "$log"
    exit 1
  fi
  count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
  # Tests that skip themselves (a kernel the processor lacks, a check that
  # needs the processor's own /proc/cpuinfo) pass in ctest's count.
  skips=$(grep -c '(Skipped)$' "$log" || true)
  passed=$((passed + ${count:-0} - skips))
  skipped=$((skipped + skips))
  echo "${count:-0} tests ($skips of them skipped) in $seconds s"
done

tests_of() { ctest --test-dir "$1" -N -R "$2" | sed -n 's/^Total Tests: //p'; }
# The processor models each module ran on under qemu, and the kernel each
# chose (from the names of its ExecutedCode tests).
echo "processor models under qemu:"
for preset in $presets; do
  models=""
  for test in $(ctest --test-dir "build/$preset" -N -R '\.ExecutedCode\.' | sed -n 's/.*Test *#[0-9]*: //p'); do
    model=${test%%.*}
    kernel=${test##*ExecutedCode.}
    case " $models " in *" $model "*) continue ;; esac
    models="$models $model"
    echo "   $preset: $(tests_of "build/$preset" "^$model\.") tests on $model, which ran the ${kernel%Kernel} kernel"
  done
done
# How the shipped 32-bit DLL was tested on this machine.
echo "the 32-bit DLL (build/win32/Quorvix.rpi):"
for test in $(ctest --test-dir build/x86-32 -N -R '\.pe-loader\.ExecutedCode\.' | sed -n 's/.*Test *#[0-9]*: //p'); do
  model=${test%%.*}
  echo "   $(tests_of build/x86-32 "^$model\.(pe-loader|PeImage)\.") tests through the tests' PE loader under qemu-i386 -cpu $model"
done
if [ "$(tests_of build/win32 '^LoadLibrary\.')" -gt 0 ]; then
  echo "   $(tests_of build/win32 '^LoadLibrary\.') tests through LoadLibrary under 32-bit wine"
else
  echo "   not under 32-bit wine: this kernel runs no 32-bit code"
fi
echo "every preset in $(($(date +%s) - start)) s; each one's output in $logs/"
echo "all presets: $passed passed, 0 failed, $skipped skipped"
