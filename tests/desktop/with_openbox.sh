#!/bin/sh
# Runs a test program on its own virtual X server with openbox managing its windows.
# Exit code 77 (skipped) when one of the tools is missing.
#   with_openbox.sh PROGRAM [ARGS...]
for tool in Xvfb openbox xprop; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool not found: install xvfb, openbox and x11-utils to run this test"
    exit 77
  fi
done

workdir=$(mktemp -d)
xvfb_pid=
wm_pid=
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$workdir"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number when it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
tries=0
while [ ! -s "$workdir/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "Xvfb did not start:"; cat "$workdir/xvfb.log"; exit 1
  fi
  sleep 0.1
done
DISPLAY=:$(cat "$workdir/display")
export DISPLAY

openbox --sm-disable >"$workdir/openbox.log" 2>&1 &
wm_pid=$!
# The window manager is up once it has announced itself on the root window.
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$wm_pid" 2>/dev/null; then
    echo "openbox did not start:"; cat "$workdir/openbox.log"; exit 1
  fi
  sleep 0.1
done

# A lock and kept settings of its own: the user's settings neither steer nor take the run.
XDG_RUNTIME_DIR=$workdir XDG_CONFIG_HOME=$workdir/config QT_QPA_PLATFORM=xcb "$@"
status=$?
# A failure may be the window manager's: keep what it and the X server said.
if [ "$status" -ne 0 ]; then
  echo "--- openbox:"; cat "$workdir/openbox.log"
  echo "--- Xvfb:"; cat "$workdir/xvfb.log"
fi
exit "$status"
