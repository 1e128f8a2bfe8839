#!/usr/bin/env bash
# Runs a command under an Xvfb server of its own: Xvfb picks a display
# number no other server holds (-displayfd) and reports it once it accepts
# connections, so runs side by side never meet on one display (xvfb-run -a
# can hand two of them the same number, and the loser's programs fail to
# connect). The server ends with the command.
#   tools/with-display.sh COMMAND [ARGS...]
#
# -noreset: by default an X server resets itself whenever its last client
# leaves, and a client that connects meanwhile is refused or dropped. Test
# programs come and go all the time (in parallel, GUI and core tests mixed),
# so the server is often clientless for a moment, and a test program that
# starts just then died at its first line ("could not connect to display").
set -euo pipefail
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"' EXIT
# The number arrives when the server is ready; a generous bound for a loaded
# machine.
for _ in $(seq 1 600); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "with-display.sh: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$display_file" ] || { echo "with-display.sh: Xvfb gave no display within a minute" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$display_file")"
"$@"
