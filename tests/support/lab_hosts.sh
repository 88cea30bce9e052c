#!/usr/bin/env bash
# Runs a Windows test under wine with a host starter beside it, in the lab: the
# test can start no Linux program, so it asks this script for its aloha
# processes through a folder (see LabAloha_win.cpp). A lab host, with a computer
# name of its own, runs the Linux aloha, since all wine programs of a lab share
# one wineserver and so one computer name; any other runs the Windows aloha.
#   lab_hosts.sh LINUX_ALOHA WINE_RUN WINDOWS_ALOHA -- COMMAND [ARGS...]
# Exits with COMMAND's status, or 77 (skipped) when there is no Linux aloha.
set -uo pipefail
[ $# -ge 5 ] && [ "$4" = -- ] || { echo "usage: $0 LINUX_ALOHA WINE_RUN WINDOWS_ALOHA -- COMMAND..." >&2; exit 2; }
host_aloha=$1 wine_run=$2 windows_aloha=$3
shift 4
netlab=$(cd "$(dirname "$0")/../.." && pwd)/scripts/netlab
if [ ! -x "$host_aloha" ]; then
  echo "SKIPPED: the lab hosts run the Linux aloha, and there is none at $host_aloha" \
       "(cmake --preset default && cmake --build --preset default --target aloha)" >&2
  exit 77
fi

spool=$(mktemp -d /tmp/lanfinder-lab-hosts.XXXXXX) || exit 2
mkdir -p "$spool/state"

# ID HOST [ARGS...]: starts one process; its exit status lands in ID.status.
start_one() {
  local id=$1 host=$2
  shift 2
  local program=("$wine_run" "$windows_aloha")
  [ -n "$host" ] && program=("$netlab" host "$host" -- "$host_aloha")
  (
    # The Linux hosts' logs stay with the run; LANFINDER_WINE_TEST_REPORT is the test's.
    XDG_STATE_HOME=$spool/state LANFINDER_WINE_TEST_REPORT= \
      "${program[@]}" "$@" <"/dev/null" >"$id.out" 2>"$id.err" &
    echo $! >"$id.pid.new" && mv "$id.pid.new" "$id.pid"
    exec 2>/dev/null # no word from bash on a process the test killed
    wait $!
    echo $? >"$id.status.new" && mv "$id.status.new" "$id.status"
  ) &
}

serve() {
  shopt -s nullglob
  while :; do
    for request in "$spool"/*.start; do
      local id=${request%.start} words=()
      mapfile -t words <"$request"
      rm -f "$request"
      start_one "$id" "${words[@]}"
    done
    for signal in "$spool"/*.signal; do
      local id=${signal%.signal}
      [ -s "$id.pid" ] || continue # not started yet: next round
      kill -s "$(cat "$signal")" "$(cat "$id.pid")" 2>/dev/null
      rm -f "$signal"
    done
    sleep 0.05
  done
}

serve &
starter=$!
status=0
LANFINDER_LAB_HOSTS=$spool "$@" || status=$?
kill "$starter" 2>/dev/null
for pid_file in "$spool"/*.pid; do
  kill -KILL "$(cat "$pid_file")" 2>/dev/null
done
wait 2>/dev/null
rm -rf "$spool"
exit "$status"
