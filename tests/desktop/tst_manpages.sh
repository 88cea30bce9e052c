#!/usr/bin/env bash
# The manual pages render without a warning from man, carry the sections a user
# looks for, and name every option the programs' own help names; the bash
# completion offers the same options.
# Usage: tst_manpages.sh BIN_DIR COMPLETION MAN_PAGE...
set -uo pipefail
bin=$1 completion=$2; shift 2
command -v man >/dev/null || { echo "man is not installed (Debian package man-db)"; exit 77; }
failed=0
fail() { echo "FAIL: $*"; failed=1; }

declare -A rendered
for page in "$@"; do
  name=$(basename "$page" .1)
  [ -f "$page" ] || { fail "$page is missing"; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$name: man warns: $warnings"
  rendered[$name]=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null | col -bx)
  # On a terminal of 80 columns the log's path still stands whole on one line,
  # with single blanks, to be copied as it is.
  narrow=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | col -bx)
  grep -qF "~/.local/state/Ternwick Software/Quillory 5/WorkstationLogs/Aloha-YYYY-MM-DD.logfile" \
    <<<"$narrow" || fail "$name: the log's path is not whole on one line at 80 columns"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
    grep -q "^$section\$" <<<"${rendered[$name]}" || fail "$name: no $section section"
  done
done

# Options as a program's help lists them: "-x, --long" or "--long <ARG>" at a line's start.
options_of() { "$@" 2>&1 | grep -oE '^ +(-[A-Za-z], )?--?[A-Za-z][A-Za-z-]*' | grep -oE -- '--?[A-Za-z][A-Za-z-]*'; }
check_options() {
  local where=$1; shift
  for option in $(options_of "$@"); do
    grep -qF -- "$option" <<<"${rendered[$where]:-}" || fail "$where: $* has $option; the manual page does not"
  done
}
check_options lanfinder "$bin/lanfinder" --help
check_options aloha "$bin/aloha" --help
for command in find serve listen decode; do
  grep -q "aloha $command" <<<"${rendered[aloha]:-}" || fail "aloha: no word on the command $command"
  check_options aloha "$bin/aloha" help "$command"
  for option in $(options_of "$bin/aloha" help "$command"); do
    grep -qF -- "$option" "$completion" || fail "completion: no $option for aloha $command"
  done
done
grep -q "complete -F _aloha aloha" "$completion" || fail "completion: not bound to aloha"
bash -n "$completion" || fail "completion: not valid bash"

[ "$failed" -eq 0 ] && echo "PASS: manual pages and completion"
exit "$failed"
