#!/usr/bin/env bash
# A real drag end to end: xdotool moves the mouse on the virtual display, Wine's own file browser is the drag
# source, KivDragDrop (in its test mode) the drop target. Files go onto a folder of the tree, onto an empty
# area of the tree and onto the list box, one and then two at a time; then an entry of the list box is
# dragged out onto a drop target in another process. The demo reports its layout on stdout when it shows and
# its log, list box and tree when it is closed; those are checked here.
# Usage: RealDrag.sh KivDragDrop.exe DemoDragHelper.exe [from-list-box]
set -u
demo=${1:?usage: RealDrag.sh DEMO HELPER [from-list-box]}
helper=${2:?usage: RealDrag.sh DEMO HELPER [from-list-box]}
dragOut=${3:-}
tools=$(cd "$(dirname "$0")/../../tools" && pwd)

[ -n "${DISPLAY:-}" ] || { echo "RealDrag: no display (run under tools/with-xvfb)"; exit 77; }
command -v xdotool >/dev/null || { echo "RealDrag: xdotool is missing (tools/install-deps installs it)"; exit 77; }
export WINEPREFIX=${NAVORA_WINEPREFIX:?RealDrag: NAVORA_WINEPREFIX is not set}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEARCH=win64
"$tools/wine-prefix" "$WINEPREFIX" || exit 1
wine=/usr/lib/wine/wine64

work=$(mktemp -d)
name="realdrag-$$"
folder="$work/$name"
mkdir -p "$folder"
for f in a b c d; do echo "$f" >"$folder/$f.txt"; done
winFolder="Z:$(echo "$folder" | tr / '\\')"
report="$work/report.txt"
drops="$work/drops.txt"
pids=()

fail() {
  echo "RealDrag: FAILED: $*"
  echo "--- the demo's report"; tr -d '\r' <"$report" 2>/dev/null
  [ -f "$drops" ] && { echo "--- drops received by the other process"; cat "$drops"; }
  exit 1
}
cleanup() {
  # The windows are asked to close; whatever still runs is ended.
  timeout 10 "$wine" "$helper" close "$name" >/dev/null 2>&1
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $2 tenths of a second for a line of the report that matches $1 exactly.
wait_for_line() {
  for _ in $(seq "$2"); do
    tr -d '\r' <"$report" | grep -qx "$1" && return 0
    sleep 0.1
  done
  return 1
}
# The rectangle of a report line: "kind left top right bottom name" for nodes (whose names hold blanks), "kind
# name left top right bottom" for controls and tabs, "kind left top right bottom" for the window.
field() {
  tr -d '\r' <"$1" | awk -v k="$2" -v n="$3" '
    $1 != k { next }
    n == "" || $NF == n && $2 ~ /^-?[0-9]+$/ { print $2, $3, $4, $5; exit }
    $2 == n { print $3, $4, $5, $6; exit }'
}

# A drag with the left button from one screen point to another, in steps as a hand makes it.
drag() {
  local x1=$1 y1=$2 x2=$3 y2=$4
  xdotool mousemove "$x1" "$y1"
  sleep 0.3
  xdotool mousedown 1
  for _ in 1 2 3 4 5; do xdotool mousemove_relative -- -3 2; sleep 0.05; done
  local sx=$((x1 - 15)) sy=$((y1 + 10))
  for i in $(seq 1 20); do
    xdotool mousemove $((sx + (x2 - sx) * i / 20)) $((sy + (y2 - sy) * i / 20))
    sleep 0.05
  done
  sleep 0.6
  xdotool mouseup 1
  sleep 1
}
# Clicks a row of the file list (with Ctrl: adds it to the selection).
click_row() {
  local y=$(((rowTop[$1] + rowBottom[$1]) / 2))
  if [ "${2:-}" = ctrl ]; then
    xdotool mousemove $((listLeft + 30)) "$y" keydown ctrl click 1 keyup ctrl
  else
    xdotool mousemove $((listLeft + 30)) "$y" click 1
  fi
  sleep 0.4
}
row_center() { echo $((listLeft + 30)) $(((rowTop[$1] + rowBottom[$1]) / 2)); }

# The demo, centred on the screen as it opens.
"$wine" "$demo" --test-mode >"$report" 2>"$work/demo.err" </dev/null &
pids+=($!)
wait_for_line ready 600 || fail "the demo did not report its window"
read -r wl wt wr wb <<<"$(field "$report" window "")"
browserHeight=$((wt - 8))
[ "$browserHeight" -ge 200 ] || fail "the demo's window starts at y=$wt, leaving no room above it for the file browser"

# Wine's file browser on the folder, above the demo on the right; the helper reports its rows.
"$wine" explorer.exe "$winFolder" >/dev/null 2>&1 </dev/null &
pids+=($!)
timeout 60 "$wine" "$helper" explorer "$name" 700 0 560 "$browserHeight" | tr -d '\r' >"$work/rows.txt" ||
  fail "the file browser did not show the folder"
read -r listLeft _ _ _ < <(awk '$1 == "list" { print $2, $3, $4, $5 }' "$work/rows.txt")
rowTop=() rowBottom=()
while read -r _ i _ t _ b; do rowTop[$i]=$t; rowBottom[$i]=$b; done < <(grep '^row ' "$work/rows.txt")
[ "${#rowTop[@]}" -eq 4 ] || fail "the file browser lists ${#rowTop[@]} files, not 4"
selected() { timeout 20 "$wine" "$helper" selected "$name" | tr -d '\r'; }

node_center() {
  local l t r b
  read -r l t r b <<<"$(field "$report" node "$1")"
  echo $(((l + r) / 2)) $(((t + b) / 2))
}

# 1. One file onto "Work".
click_row 0
[ "$(selected)" = "selected 0" ] || fail "clicking the first row selected: $(selected)"
read -r x1 y1 <<<"$(row_center 0)"
read -r workX workY <<<"$(node_center Work)"
drag "$x1" "$y1" "$workX" "$workY"
# 2. Two files onto "Work": they become its first children, the second above the first.
click_row 1
click_row 2 ctrl
[ "$(selected)" = "selected 1 2" ] || fail "the two-file selection is: $(selected)"
read -r x1 y1 <<<"$(row_center 2)"
drag "$x1" "$y1" "$workX" "$workY"
# 3. One file onto an empty area of the tree, below the folders: nothing is added.
read -r tl tt tr tb <<<"$(field "$report" client TreeView)"
read -r _ _ _ musicBottom <<<"$(field "$report" node Music)"
emptyX=$((tl + 40)) emptyY=$((musicBottom + 60))
[ "$emptyY" -lt "$tb" ] || fail "the tree has no empty area below its folders"
click_row 3
read -r x1 y1 <<<"$(row_center 3)"
drag "$x1" "$y1" "$emptyX" "$emptyY"
# 4. The list box's page, then one file and then two onto the list box.
read -r l t r b <<<"$(field "$report" tab ListboxSheet)"
xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2)) click 1
sleep 0.5
read -r ll lt lr lb <<<"$(field "$report" client FileListBox)"
listX=$(((ll + lr) / 2)) listY=$(((lt + lb) / 2))
click_row 0
read -r x1 y1 <<<"$(row_center 0)"
drag "$x1" "$y1" "$listX" "$listY"
click_row 1
click_row 2 ctrl
read -r x1 y1 <<<"$(row_center 1)"
drag "$x1" "$y1" "$listX" "$listY"

# 5. Out of the list box onto a drop target in another process: the first entry.
if [ "$dragOut" = from-list-box ]; then
  # Beside the demo on the right, where nothing of the demo lies under the drop.
  targetLeft=$((wr + 4)) targetWidth=$((1276 - wr - 4))
  [ "$targetWidth" -ge 150 ] || fail "the demo's window reaches x=$wr, leaving no room beside it for the drop target"
  "$wine" "$helper" target "$targetLeft" 520 "$targetWidth" 300 "$(echo "Z:$drops" | tr / '\\')" >"$work/target.txt" 2>&1 </dev/null &
  pids+=($!)
  for _ in $(seq 300); do grep -q ready "$work/target.txt" && break; sleep 0.1; done
  grep -q ready "$work/target.txt" || fail "the drop target did not start"
  # Select the first entry, then drag it out.
  xdotool mousemove $((ll + 20)) $((lt + 6)) click 1
  sleep 0.4
  drag $((ll + 20)) $((lt + 6)) $((targetLeft + targetWidth / 2)) 670
fi

timeout 20 "$wine" "$helper" close KIVDragDrop || fail "the demo's window is gone"
wait_for_line closed 300 || fail "the demo did not report its state on closing"

A="$winFolder\\a.txt" B="$winFolder\\b.txt" C="$winFolder\\c.txt" D="$winFolder\\d.txt"
state=$(tr -d '\r' <"$report")
expect_lines() { # $1: prefix; the rest: the lines in order
  local prefix=$1; shift
  local got want
  got=$(printf '%s\n' "$state" | sed -n "s/^$prefix //p")
  want=$(printf '%s\n' "$@")
  [ "$got" = "$want" ] || fail "$prefix lines are
$got
instead of
$want"
}
expect_lines tree "0 My Files" "0 Work" "1 $C" "1 $B" "1 $A" "0 Pictures" "0 Music"
expect_lines list "$A" "$B" "$C"
log=$(printf '%s\n' "$state" | sed -n 's/^log //p')
expect_log() { printf '%s\n' "$log" | grep -qxF "$1" || fail "no log line: $1"; }
expect_log "File \"$A\" dropped on TreeView at ${workX}x${workY}"
expect_log "File \"$B\" dropped on TreeView at ${workX}x${workY}"
expect_log "File \"$C\" dropped on TreeView at ${workX}x${workY}"
printf '%s\n' "$log" | grep -qF "File \"$D\" entered Treeview at " || fail "the drag onto the empty area was not logged"
printf '%s\n' "$log" | grep -qF "\"$D\" dropped" && fail "the drop on the empty area was logged"
expect_log "File \"$A\" dropped on Filelist at ${listX}x${listY}"
expect_log "File \"$B\" dropped on Filelist at ${listX}x${listY}"
expect_log "File \"$C\" dropped on Filelist at ${listX}x${listY}"
# Each file dragged in was announced at entry: three on the list box, four on the tree. (The drag out starts
# over the list box, which announces it too; it comes after "Dragging".)
dragsIn=$(printf '%s\n' "$log" | sed '/^Dragging /,$d')
[ "$(printf '%s\n' "$dragsIn" | grep -c 'entered Filelist at')" -eq 3 ] || fail "not three entries on the list box"
[ "$(printf '%s\n' "$dragsIn" | grep -c 'entered Treeview at')" -eq 4 ] || fail "not four entries on the tree"

if [ "$dragOut" = from-list-box ]; then
  expect_log "Dragging \"$A\""
  for _ in $(seq 50); do [ -s "$drops" ] && break; sleep 0.1; done
  [ "$(tr -d '\r' <"$drops" 2>/dev/null)" = "drop 1
$A" ] || fail "the other process received: $(cat "$drops" 2>/dev/null)"
fi
echo "RealDrag: passed"
