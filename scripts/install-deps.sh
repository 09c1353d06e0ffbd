#!/bin/sh
# Installs, with apt-get, what building and testing Quorvix needs on Debian 12,
# skipping everything that is already there. Runs as root or through sudo.
set -eu

packages="cmake ninja-build g++ binutils libgtest-dev libbenchmark-dev
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine32:i386 wine64"
# 32-bit x86 Linux programs (the x86-32 preset) and qemu-user, which runs
# them and the tests on older and newer processor models without kernel
# support.
packages="$packages g++-multilib qemu-user-static"
# The sanitizer and fuzzing builds: clang with its runtimes, and llvm's
# symbolizer for readable reports.
packages="$packages clang-14 libclang-rt-14-dev llvm-14"
# The ARM presets (arm64, armhf): clang-14 above as the cross compiler, with
# the GCC cross toolchains' binutils, C and C++ libraries and sysroots (the
# GCC cross compilers themselves cannot be installed beside g++-multilib);
# their programs run under qemu-user-static.
packages="$packages binutils-aarch64-linux-gnu libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross
  binutils-arm-linux-gnueabihf libc6-dev-armhf-cross libstdc++-12-dev-armhf-cross"
# The host tool: PNG (libspng, with zlib), GIF (giflib) and command-line
# (CLI11) libraries.
packages="$packages libspng-dev zlib1g-dev libgif-dev libcli11-dev"
# The Debian package: built by cpack, checked with lintian, unpacked by the
# example host's test with dpkg-deb; pkg-config builds the example.
packages="$packages dpkg-dev lintian pkg-config"
# The web build (preset wasm): wasm-ld for clang-14's WebAssembly modules,
# Chromium for the page's tests, and Node.js with npm for its scripts, its
# tests and `npm ci` of their packages (they come with the machine; where
# they do not, Debian's).
packages="$packages lld-14 chromium"
command -v npm >/dev/null 2>&1 || packages="$packages nodejs npm"

# `install-deps.sh native`: only what the native preset needs, without the
# Windows cross compilers, wine, the ARM toolchains and the web build's tools.
if [ "${1:-}" = native ]; then
  packages=$(for p in $packages; do
    case "$p" in *mingw*|wine*|*-cross|binutils-a*|lld-14|chromium|nodejs|npm) ;; *) echo "$p" ;; esac
  done)
fi

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "installing:$missing"
case "$missing" in
  *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386 ;;
esac
$SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends $missing >/dev/null
