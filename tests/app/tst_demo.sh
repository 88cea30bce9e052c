#!/usr/bin/env bash
# scripts/demo tells how to end it, and Ctrl+C (SIGINT to its process group, as
# a terminal sends it) does end it, lab, servers and window included.
set -uo pipefail
root=$1
command -v setsid >/dev/null || { echo "setsid missing"; exit 77; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
setsid "$root/scripts/demo" --no-build >"$out" 2>&1 &
demo=$!
for _ in $(seq 100); do
  grep -q "Ctrl+C" "$out" && break
  kill -0 "$demo" 2>/dev/null || break
  sleep 0.2
done
if ! grep -q "Press Ctrl+C to end the demo" "$out"; then
  wait "$demo"; status=$?
  cat "$out"
  [ "$status" -eq 77 ] && exit 77
  echo "FAIL: the demo does not say how to end it"; exit 1
fi
sleep 1
kill -INT -- "-$demo"
for _ in $(seq 50); do kill -0 "$demo" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$demo" 2>/dev/null; then
  kill -TERM -- "-$demo"
  cat "$out"; echo "FAIL: Ctrl+C did not end the demo"; exit 1
fi
grep -q "Activity logs of the demo" "$out" || { cat "$out"; echo "FAIL: no word on the logs after Ctrl+C"; exit 1; }
rm -rf "$(sed -n 's/^Activity logs of the demo: \(.*\)\/Ternwick Software.*/\1/p' "$out")"
echo "PASS: the demo names Ctrl+C and ends on it"
