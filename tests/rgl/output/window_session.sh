#!/usr/bin/env bash
# Runs a program that opens a window on a private virtual X server, grabs the window to a PNG,
# closes it with a key press, and exits with the program's own status.
#
#   window_session.sh --grab PATH/x11-grab --name TITLE --out FILE.png
#                     [--key q] [--timeout SECONDS] -- COMMAND [ARG...]
#
# For example, the scene program showing its frame in rgl:
#   tests/rgl/output/window_session.sh --grab build/tests/x11-grab --name rgl \
#       --out /tmp/ball.png -- build/bin/drilled-ball
#
# TITLE is matched against the window names (a substring). Every wait is bounded by the timeout
# (default 20 s). Exit status: the program's, once it has ended after the key; 124 when it did
# not end in time (it is then killed); 125 when Xvfb could not start, or no window showed (the
# program is killed; x11-grab's message says which). The server is stopped in every case.
# Needs the Debian packages xvfb and xdotool.
set -euo pipefail

grab="" name="" out="" key="q" timeout=20
while [[ $# -gt 0 ]]; do
    case "$1" in
        --grab) grab="$2"; shift 2 ;;
        --name) name="$2"; shift 2 ;;
        --out) out="$2"; shift 2 ;;
        --key) key="$2"; shift 2 ;;
        --timeout) timeout="$2"; shift 2 ;;
        --) shift; break ;;
        *) echo "window_session: unknown argument '$1'" >&2; exit 2 ;;
    esac
done
if [[ -z "$grab" || -z "$name" || -z "$out" || $# -eq 0 ]]; then
    echo "usage: window_session.sh --grab X11_GRAB --name TITLE --out FILE.png" \
        "[--key q] [--timeout S] -- COMMAND [ARG...]" >&2
    exit 2
fi
if [[ ! "$timeout" =~ ^[0-9]+$ ]]; then
    echo "window_session: --timeout takes whole seconds, not '$timeout'" >&2
    exit 2
fi
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "window_session: $tool is not installed" >&2; exit 125; }
done

work=$(mktemp -d)
xvfb_pid="" program_pid=""
cleanup() {
    [[ -n "$program_pid" ]] && kill -9 "$program_pid" 2>/dev/null || true
    if [[ -n "$xvfb_pid" ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display number itself and writes it to fd 3 once it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -br -nolisten tcp -noreset 3>"$work/display" \
    >/dev/null 2>&1 &
xvfb_pid=$!
for ((i = 0; i < timeout * 20; ++i)); do
    [[ -s "$work/display" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
done
if [[ ! -s "$work/display" ]]; then
    echo "window_session: Xvfb did not start" >&2
    exit 125
fi
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY

"$@" &
program_pid=$!

if ! id=$("$grab" --name "$name" --out "$out" --timeout "$timeout"); then
    exit 125
fi
xdotool key --window "$id" "$key"

for ((i = 0; i < timeout * 20; ++i)); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.05
done
if kill -0 "$program_pid" 2>/dev/null; then
    echo "window_session: '$1' still running ${timeout} s after the key $key" >&2
    exit 124
fi
status=0
wait "$program_pid" || status=$?
program_pid=""
exit "$status"
