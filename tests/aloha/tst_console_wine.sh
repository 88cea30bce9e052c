#!/bin/sh
# aloha.exe's text on a console and redirected, under wine: script(1) gives wine a
# terminal, which it shows the program as a console (rendered in UTF-8 here).
#   tst_console_wine.sh WINE_RUN ALOHA_EXE
set -u
run=$1 aloha=$2
export LC_ALL=C.UTF-8
unset LANFINDER_WINE_TEST_REPORT # a switch for test programs, not for aloha.exe
name='Café-Ü €.dgram'
expected="aloha decode: cannot read '$name': File not found."
status=0

# On a console: characters, so the name shows as it is, not as its UTF-8 bytes
# read in the console's code page ("Caf├⌐-├£ Γé¼").
console=$(script -qec "'$run' '$aloha' decode '$name'" /dev/null | tr -d '\r')
case "$console" in
  *"$expected"*) ;;
  *) echo "FAIL: on a console: $console" >&2; status=1 ;;
esac

# Redirected: UTF-8 bytes, each line ending in a bare LF.
redirected=$("$run" "$aloha" decode "$name" 2>&1 >/dev/null </dev/null | od -An -c | tr -d ' \n')
want=$(printf '%s\n' "$expected" | od -An -c | tr -d ' \n')
if [ "$redirected" != "$want" ]; then
  echo "FAIL: redirected: $redirected, not $want" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "PASS: a console gets characters, a file UTF-8"
exit "$status"
