#!/usr/bin/env bash
# Packs the build tree as `cpack -G DEB` does and checks the package with
# lintian: no error, no warning and, for a hardened build, no hardening tag
# (other informational tags are shown, not fatal). A sanitizer build is packed
# too, but brings its own instrumentation in place of the hardening flags.
# Usage: tst_lintian.sh BUILD_DIR [HARDENED: 1 or 0]
set -uo pipefail
build=$1
hardened=${2:-1}
command -v lintian >/dev/null || { echo "lintian is not installed (Debian package lintian)"; exit 77; }
command -v dpkg-shlibdeps >/dev/null || { echo "dpkg-shlibdeps is not installed (dpkg-dev)"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" >"$out/cpack.log" 2>&1 \
  || { cat "$out/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$out"/*.deb)
lintian --pedantic --display-level ">=info" --fail-on error,warning "$deb" >"$out/lintian.log" 2>&1
status=$?
grep -v "running with root privileges" "$out/lintian.log"
[ "$status" -eq 0 ] || exit "$status"
# Informational, but a binary built without the hardening flags is no package to ship.
if [ "$hardened" != 1 ]; then
  echo "PASS: lintian, no error and no warning on $(basename "$deb") (not a hardened build)"
  exit 0
fi
if grep -q "hardening-" "$out/lintian.log"; then
  echo "FAIL: lintian finds binaries built without the hardening flags"; exit 1
fi
echo "PASS: lintian, no error, no warning and no hardening tag on $(basename "$deb")"
