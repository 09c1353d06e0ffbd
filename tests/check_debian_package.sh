#!/bin/sh
# Makes the Debian package with cpack and checks it: its name, its control
# fields, that it holds exactly the release's files (QUORVIX_RELEASE_FILES)
# where Debian's tools look for them (the module under
# /usr/lib/<multiarch triplet>/quorvix/), and that lintian, Debian's package
# checker, reports no error.
# Usage: check_debian_package.sh BUILD_DIR SCRATCH PACKAGE_FILE ARCH LIBDIR FILES
# (ARCH: Debian's name for the target, LIBDIR: lib/<triplet>, FILES: the
# files the release installs, relative to its prefix, separated by '|'.)
set -eu
build=$1 scratch=$2 deb=$3 arch=$4 libdir=$5 release=$6
rm -rf "$scratch"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch.log" 2>&1 ||
  { cat "$scratch.log"; exit 1; }
[ -f "$scratch/$deb" ] || { echo "cpack made no $deb:"; ls "$scratch"; exit 1; }

fail=0
triplet=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
[ "$libdir" = "lib/$triplet" ] ||
  { echo "libraries go to $libdir, but Debian's folder for $arch is lib/$triplet"; fail=1; }
for field in Package=quorvix Version=1.0.0 Architecture=$arch; do
  got=$(dpkg-deb -f "$scratch/$deb" "${field%%=*}")
  [ "$got" = "${field#*=}" ] || { echo "control field ${field%%=*}: '$got', expected '${field#*=}'"; fail=1; }
done

expected=$(echo "$release" | tr '|' '\n' | sed 's|^|./usr/|' | sort)
files=$(dpkg-deb -c "$scratch/$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
if [ "$files" != "$expected" ]; then
  echo "$deb holds:"; echo "$files"; echo "expected:"; echo "$expected"; fail=1
fi

# Errors fail; warnings and notes are shown (the README explains those that stay).
report=$(lintian --fail-on error "$scratch/$deb" 2>&1) || { echo "lintian reports errors:"; fail=1; }
echo "$report" | grep -v 'running with root privileges' || true
[ $fail -eq 0 ] || exit 1
echo "$deb: $(echo "$files" | wc -l) files, lintian: no errors"
