#!/bin/sh
# The example host (examples/host) built as a host author builds it, against
# Quorvix installed into a scratch prefix with cmake --install and against the
# Debian package unpacked into a scratch root with dpkg-deb -x; each time
# with CMake (find_package(Quorvix)) and with the one-line pkg-config build of
# its README, then run on the module of that tree, which it finds by itself.
# Usage: check_example_host.sh BUILD_DIR SOURCE_DIR SCRATCH PACKAGE_FILE LIBDIR REFUSING_MODULE
set -eu
build=$1 source=$2 scratch=$3 deb=$4 libdir=$5 refusing=$6
rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" >/dev/null 2>&1
dpkg-deb -x "$scratch/package/$deb" "$scratch/root"

fail=0
check_run() {  # what, program, tree
  out=$("$2" 2>&1) || { echo "$1: exit status $?:"; echo "$out"; fail=1; return; }
  for line in "module  $3/" "name    Quorvix (Dovane)" "flags   0x00000B01" "result  640x480 from a 320x240 frame"; do
    case "$out" in *"$line"*) ;; *) echo "$1: no '$line' in:"; echo "$out"; fail=1 ;; esac
  done
  echo "$1: $(echo "$out" | tail -1)"
}

warnings="-Wall -Wextra -Wpedantic -Werror"
for tree in "$scratch/prefix" "$scratch/root/usr"; do
  name=$(basename "$(dirname "$tree")")-$(basename "$tree")
  cmake -S "$source/examples/host" -B "$scratch/cmake-$name" -G Ninja \
        -DCMAKE_PREFIX_PATH="$tree" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
        "-DCMAKE_C_FLAGS=$warnings" >"$scratch/cmake-$name.log" 2>&1 &&
    cmake --build "$scratch/cmake-$name" >>"$scratch/cmake-$name.log" 2>&1 ||
    { cat "$scratch/cmake-$name.log"; fail=1; continue; }
  check_run "cmake, $tree" "$scratch/cmake-$name/example-host" "$tree"

  # The README's line, with pkg-config looking in this tree only.
  export PKG_CONFIG_LIBDIR="$tree/$libdir/pkgconfig"
  (cd "$source/examples/host" &&
    cc -std=c99 $warnings -o "$scratch/pc-$name" main.c $(pkg-config --cflags quorvix) \
       -DQUORVIX_MODULE_PATH="\"$(pkg-config --variable=module quorvix)\"" -ldl) || { fail=1; continue; }
  unset PKG_CONFIG_LIBDIR
  check_run "pkg-config, $tree" "$scratch/pc-$name" "$tree"
done

# The CMake package's version rule (the same major version is compatible)
# and its targets.
mkdir -p "$scratch/version"
cat >"$scratch/version/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(version_check LANGUAGES C)
find_package(Quorvix ${WANT} CONFIG)
if(Quorvix_FOUND)
  get_target_property(type Quorvix::module TYPE)
  get_target_property(location Quorvix::module IMPORTED_LOCATION)
  get_target_property(include Quorvix::render_plugin INTERFACE_INCLUDE_DIRECTORIES)
  message(STATUS "found ${Quorvix_VERSION}: ${type} ${location}; include ${include}")
else()
  message(STATUS "not found")
endif()
CMAKE
for want in 1.0:found 1:found 1.0.0:found 0.9:not 2.0:not; do
  out=$(cmake -S "$scratch/version" -B "$scratch/version/build-${want%%:*}" -DWANT="${want%%:*}" \
              -DCMAKE_PREFIX_PATH="$scratch/root/usr" 2>&1)
  line=$(echo "$out" | sed -n 's/^-- \(found .*\|not found\)$/\1/p')
  case "${want#*:}:$line" in
    "found:found 1.0.0: MODULE_LIBRARY $scratch/root/usr/$libdir/quorvix/Quorvix.rpi; include $scratch/root/usr/include") ;;
    "not:not found") ;;
    *) echo "find_package(Quorvix ${want%%:*}): '$line'"; fail=1 ;;
  esac
done
echo "find_package(Quorvix 1.0 / 1 / 1.0.0) finds 1.0.0, 0.9 and 2.0 do not"

# A refusal is told apart from a drawn frame.
if out=$("$scratch/cmake-root-usr/example-host" "$refusing"); then
  echo "a refusing module: exit status 0"; fail=1
fi
case "$out" in *"refused a 320x240 frame: the module needs 960x720, the target holds 640x480"*) ;;
  *) echo "a refusing module: $out"; fail=1 ;; esac

# The packaged programs: quorvix-host validates the packaged module.
"$scratch/root/usr/bin/quorvix-host" validate --plugin "$scratch/root/usr/$libdir/quorvix/Quorvix.rpi" \
  --rule scale2x --only-failed || fail=1
exit $fail
