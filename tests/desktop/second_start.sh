#!/bin/sh
# A second start under a window manager: it says no on standard error and in a box that
# comes up above the running copy's main window (which stays on top) with the focus.
# Run by with_openbox.sh with the program's path.
program=$1
first_log=$(mktemp); second_log=$(mktemp)
cleanup() { kill "$first" "$second" 2>/dev/null; rm -f "$first_log" "$second_log"; }
trap cleanup EXIT

window_ids() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,/ /g'; }
# Waits (a generous bound, not a timing) until `count` windows are managed.
wait_windows() {
  tries=0
  while [ "$(window_ids | wc -w)" -lt "$1" ]; do
    tries=$((tries + 1)); [ "$tries" -gt 300 ] && return 1; sleep 0.1
  done
  sleep 1  # let the window manager stack and focus
}

"$program" --demo >"$first_log" 2>&1 &
first=$!
wait_windows 1 || { echo "the first copy showed no window"; cat "$first_log"; exit 1; }
main_window=$(window_ids | awk '{print $1}')

"$program" --demo >"$second_log" 2>&1 &
second=$!
wait_windows 2 || { echo "the second start showed no box"; cat "$second_log"; exit 1; }

status=0
top=$(window_ids | awk '{print $NF}')
active=$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //')
if [ "$top" = "$main_window" ]; then echo "the box is behind the main window"; status=1; fi
if [ "$active" != "$top" ]; then echo "the box does not have the focus ($active, top $top)"; status=1; fi
if ! grep -q "^qx4470: Programm for QX4470 had work. Prohibited start more than one programm !!!$" "$second_log"; then
  echo "no refusal on standard error:"; cat "$second_log"; status=1
fi
if ! kill -0 "$first" 2>/dev/null; then echo "the running copy ended"; status=1; fi
exit "$status"
