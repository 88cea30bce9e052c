#!/usr/bin/env bash
# A Windows program started in the lab opens its sockets in the lab, even while a
# wineserver of the same prefix runs outside it. Wine creates a program's sockets
# in its wineserver, so a lab client that joined the outside server would put
# them on the machine's own network. Sends nothing: the probe only binds a
# loopback port.
#   tst_netlab_wine.sh NETLAB WINE-RUN PROBE.exe     (WINEPREFIX set; outside any lab)
set -uo pipefail
netlab=${1:?usage: tst_netlab_wine.sh NETLAB WINE-RUN PROBE.exe}
wine_run=${2:?}
probe=${3:?}
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
export WINEPREFIX
readonly WINESERVER=/usr/lib/wine/wineserver

"$netlab" -- true || { status=$?; [ "$status" -eq 77 ] && echo "SKIP: no labs here"; exit "$status"; }

here=$(readlink /proc/self/ns/net)
work=$(mktemp -d -t netlab-wine.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A free loopback port, chosen in the machine's namespace.
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# The outside server: started for the prefix and kept alive without clients (one
# that runs already, for another test of the prefix, does as well). One started
# here is ended at the end, so that nobody's "wineserver -w" waits for it.
started_server=no
if "$WINESERVER" -p 2>/dev/null; then started_server=yes; fi
end_outside_server() { [ "$started_server" = no ] || "$WINESERVER" -k 2>/dev/null || true; }
trap 'end_outside_server; rm -rf "$work"' EXIT
outside_server() { # the pid of a wineserver of this prefix in the machine's namespace
  local pid
  for pid in $(pgrep -x 'wineserver|wineserver64'); do
    [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null)" = "$here" ] || continue
    [ "$(readlink -f "/proc/$pid/cwd" 2>/dev/null)" = "$(readlink -f "$WINEPREFIX")" ] && echo "$pid" && return 0
    # The server changes into its own folder; its prefix is where it was started.
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && echo "$pid" && return 0
  done
  return 1
}
for _ in $(seq 50); do outside_server >/dev/null && break; sleep 0.1; done
server=$(outside_server) || { echo "FAIL: no wineserver of the prefix runs outside"; exit 1; }
echo "outside wineserver: pid $server"

# In the lab: start the probe, wait for its socket, tell what the lab sees, then
# hold it until the outside has looked too.
"$netlab" -- bash -c '
  work=$1 port=$2 wine_run=$3 probe=$4
  "$wine_run" "$probe" "$port" 240 >"$work/probe.out" 2>&1 &
  for _ in $(seq 1200); do grep -q bound "$work/probe.out" && break; sleep 0.1; done
  ss -uanH "sport = :$port" >"$work/inside.ss"
  touch "$work/ready"
  for _ in $(seq 600); do [ -e "$work/looked" ] && break; sleep 0.1; done
  kill %1 2>/dev/null
  /usr/lib/wine/wineserver -k 2>/dev/null
  wait' netlab-wine "$work" "$port" "$wine_run" "$probe" &
lab=$!
for _ in $(seq 1800); do [ -e "$work/ready" ] && break; sleep 0.1; done
outside=$(ss -uanH "sport = :$port")
still=$(outside_server || true)
touch "$work/looked"
wait "$lab"

failures=0
check() { # NAME TEST...
  if "${@:2}"; then echo "PASS: $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi
}
check "the probe bound its socket in the lab" grep -q bound "$work/probe.out"
check "the lab lists the probe's socket 127.0.0.1:$port" grep -q "127.0.0.1:$port" "$work/inside.ss"
check "the machine's own namespace does not" test -z "$outside"
[ -z "$outside" ] || echo "   outside: $outside"
check "the outside wineserver ran all along" test "$still" = "$server"
check "wine-run refuses a lab that was not given its prefix" test 2 = "$(
  WINEPREFIX=$work/other "$netlab" -- "$wine_run" "$probe" "$port" 0 >/dev/null 2>&1; echo $?)"
[ "$failures" -eq 0 ] || { echo "probe said: $(cat "$work/probe.out")"; exit 1; }
