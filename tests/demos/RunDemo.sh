#!/usr/bin/env bash
# `make demo`'s runner as a user meets it. Without DISPLAY it names the virtual display it uses, where Wine's
# desktop then is, and the command that opens Wine's file browser there; Ctrl+C ends it with status 0 and no
# line that looks like an error. With a display (the test run's), the demo is an ordinary window of that
# display, outside any Wine virtual desktop.
#
# usage: RunDemo.sh BUILD
set -u -m
build=$(cd "${1:?usage: RunDemo.sh BUILD}" && pwd)
tools=$(cd "$(dirname "$0")/../../tools" && pwd)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
fail() { echo "RunDemo: $*"; echo "--- its output:"; cat "$out"; exit 1; }

# Job control gives the runner a process group of its own with Ctrl+C's default action, as in a terminal.
interrupt_after() { # CONDITION-COMMAND
  for _ in $(seq 300); do eval "$1" && break; sleep 0.2; done
  eval "$1" || return 1
  kill -INT -- "-$pid"
  wait "$pid"
}

# 0. `make demo` names its programs: an unknown DEMO is refused, with the list, before anything is built.
src=$(cd "$(dirname "$0")/../.." && pwd)
if command -v make >/dev/null; then
  make -s -C "$src" demo DEMO=NoSuchDemo BUILD="$build" >"$out" 2>&1 && fail "make demo ran an unknown DEMO"
  for name in FileManager ExtraFields KivDragDrop; do
    grep -q "DEMO is one of:.*$name" "$out" || fail "make demo does not name $name among its programs"
  done
  echo "make demo: an unknown DEMO is refused and the programs are named"
fi

# A prefix's Wine server serves one display: the test run's prefix is busy on the test run's display, so both
# cases use the prefix that run-demo makes for a user's display, one after the other.
prefix="$build/wineprefix-display"
"$tools/wine-prefix" "$prefix" --no-virtual-desktop || fail "no prefix"
WINEPREFIX=$prefix /usr/lib/wine/wineserver -w

# 1. No DISPLAY: a virtual display of its own.
env -u DISPLAY NAVORA_WINEPREFIX="$prefix" "$tools/run-demo" "$build" KivDragDrop >"$out" 2>&1 &
pid=$!
virtual() { grep -o 'virtual display :[0-9]*' "$out" | grep -o ':[0-9]*'; }
shown_there() {
  local d; d=$(virtual) || return 1
  xwininfo -display "$d" -root -children 2>/dev/null | grep -q '"KIVDragDrop"'
}
interrupt_after shown_there || fail "the demo did not show on the display it names"
rc=$?
[ "$rc" -eq 0 ] || fail "Ctrl+C ended it with status $rc"
grep -q "DISPLAY=$(virtual) WINEPREFIX=.* /usr/lib/wine/wine64 explorer.exe" "$out" ||
  fail "it does not say how to open Wine's file browser on its display"
! grep -Eiq 'error|\*\*\*|interrupt|terminated|abort|traceback' "$out" || fail "Ctrl+C left error-looking output"
echo "without DISPLAY: display $(virtual) named, ended by Ctrl+C with status 0"

WINEPREFIX=$prefix /usr/lib/wine/wineserver -w

# 2. The user's display: an ordinary top-level window of the display, not one inside a virtual desktop.
[ -n "${DISPLAY:-}" ] || { echo "RunDemo: no display for the second case"; exit 77; }
NAVORA_DEMO_WINEPREFIX="$prefix" "$tools/run-demo" "$build" KivDragDrop >"$out" 2>&1 &
pid=$!
top_level() { xwininfo -root -children 2>/dev/null | grep -q '"KIVDragDrop"'; }
interrupt_after top_level || fail "no top-level KIVDragDrop window on $DISPLAY"
rc=$?
[ "$rc" -eq 0 ] || fail "Ctrl+C ended it with status $rc"
WINEPREFIX=$prefix /usr/lib/wine/wineserver -w
echo "with DISPLAY: an ordinary window of $DISPLAY, ended by Ctrl+C with status 0"
