#!/usr/bin/env bash
# What a screen-reader user hears of one whole scan: the window scans a lab with
# two servers under Xvfb, with the real screen reader (Orca) listening on the
# accessibility bus; what it would have spoken is read from its debug file.
# Run inside a lab: tst_speech.sh SOURCE_DIR BIN_DIR [KEEP_DIR]
set -uo pipefail
root=$1 bin=$2 keep=${3:-}

skip() { echo "SKIP: $*"; exit 77; }
for tool in orca script openbox Xvfb xdotool dbus-run-session; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || skip "at-spi-bus-launcher is not installed (at-spi2-core)"

if [ "${1:-}" != __session ]; then
  work=$(mktemp -d -t lanfinder-speech.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  mkdir -m 700 "$work/run"
  export XDG_RUNTIME_DIR=$work/run XDG_STATE_HOME=$work/state HOME=$work
  export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
  dbus-run-session -- "$0" __session "$root" "$bin" "$work"
  status=$?
  [ -n "$keep" ] && cp "$work/orca.log" "$work/lanfinder.out" "$keep/" 2>/dev/null
  exit $status
fi
root=$2 bin=$3 work=$4
speech=$work/orca.log
fail() { echo "FAIL: $*"; echo "--- what Orca spoke:"; spoken; exit 1; }
# The text of every utterance, one a line, in order.
# Each line reads: SPEECH OUTPUT: 'TEXT'[ voice=NAME]{VOICE SETTINGS}.
spoken() {
  tr -d '\r' <"$speech" | sed -n "s/^.*SPEECH OUTPUT: '\(.*\)'\( voice=[a-z]*\)\?{.*$/\1/p"
}
# wait_for SECONDS COMMAND...: polls COMMAND every 0.2 s; false once SECONDS are up.
wait_for() {
  local until=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $until ] && return 1
    sleep 0.2
  done
}

source "$root/scripts/lib.sh"
source "$root/scripts/demo-lib.sh"
"$launcher" --launch-immediately >/dev/null 2>&1 &
start_xvfb
openbox >/dev/null 2>&1 &
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; }
wait_for 30 wm_ready || echo "note: the window manager gave no sign"

mkdir -p "$work/orca"
# Speech without a speech server: Orca logs what it would say and sends it nowhere.
cat >"$work/orca/user-settings.conf" <<'JSON'
{"general": {"speechServerFactory": "", "speechFactoryModules": [], "enableSpeech": true,
             "enableBraille": false, "enableSound": false, "firstStart": false},
 "profiles": {"default": {"profile": ["Default", "default"], "speechServerFactory": "",
                          "speechFactoryModules": [], "enableSpeech": true,
                          "enableBraille": false, "firstStart": false}},
 "pronunciations": {}, "keybindings": {}}
JSON
# Orca writes its debug file through a block buffer; on a terminal Python
# flushes each line, so Orca gets one of script's and its lines arrive as spoken.
script -qfec "orca -u '$work/orca' --debug-file /dev/stdout" "$speech" </dev/null >/dev/null 2>&1 &
wait_for 60 grep -q "registering listener for: window:destroy" "$speech" || fail "Orca did not start"

for name in SRV-ONE SRV-TWO; do
  "$root/scripts/netlab" host "$name" -- "$bin/aloha" serve 2>"$work/$name.err" &
done
for name in SRV-ONE SRV-TWO; do
  wait_for 60 grep -q "serving as" "$work/$name.err" || fail "the server $name did not start"
done
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$bin/lanfinder" >"$work/lanfinder.out" 2>&1 &
wait_for 60 xdotool search --name "Quillory 5 Server Scan" || fail "no window"
window=$(xdotool search --name "Quillory 5 Server Scan" | head -1)
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
# As a user would, press Scan once Orca has read the window out to its list;
# events that come before it has taken the window in are not spoken.
wait_for 90 grep -q "SPEECH OUTPUT: 'Ready to scan" "$speech" || fail "Orca never read the window"
xdotool key F5
wait_for 120 grep -q "SPEECH OUTPUT: 'OK push button" "$speech" || fail "the completion box was never spoken"
said=$(spoken)
expect() { grep -qx -- "$2" <<<"$said" || fail "$1 was not spoken ($2)"; }
expect "the start" "notification Scanning for Quillory 5 Servers, 30 seconds left\."
expect "the first server" "notification Found .*SRV-ONE.*"
expect "the second server" "notification Found .*SRV-TWO.*"
expect "the countdown at 20" "notification 20 seconds left\."
expect "the countdown at 10" "notification 10 seconds left\."
grep -q "percent" <<<"$said" && fail "the gauge's percent talks over the countdown"
expect "the end with the count" "notification Scan completed, 2 servers found\."
echo "--- what Orca spoke:"
echo "$said"
echo "PASS: Orca spoke the start, both servers, the countdown and the end"
