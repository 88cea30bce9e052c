#!/usr/bin/env bash
# Packs the build tree as `cpack -G DEB` does and checks the package with
# lintian: no error and no warning (informational tags are shown, not fatal).
# Usage: tst_lintian.sh BUILD_DIR
set -uo pipefail
build=$1
command -v lintian >/dev/null || { echo "lintian is not installed (Debian package lintian)"; exit 77; }
command -v dpkg-shlibdeps >/dev/null || { echo "dpkg-shlibdeps is not installed (dpkg-dev)"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" >"$out/cpack.log" 2>&1 \
  || { cat "$out/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$out"/*.deb)
lintian --pedantic --display-level ">=info" --fail-on error,warning "$deb" 2>&1 \
  | grep -v "running with root privileges"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] && echo "PASS: lintian, no error and no warning on $(basename "$deb")"
exit "$status"
