#!/usr/bin/env bash
# With no display named, the application must run without a window even when a display ":0" is
# there, rather than open its window on it (the framework's fallback, which NoFallbackDisplay.cpp
# keeps it from). In a mount and network namespace of its own, so that its ":0" is nobody else's
# and no audio server is found: the application must then say so and end with code 1, as it does
# without a window.
set -u
app="$1"
if [ "${2:-}" != "--private" ]; then
    if [ -e /dev/snd ]; then echo "SKIP: this machine has a sound card to play through"; exit 77; fi
    if ! unshare -m -n true 2> /dev/null; then echo "SKIP: no private namespaces here"; exit 77; fi
    exec unshare -m -n bash -c 'mount -t tmpfs tmpfs /tmp && mount -t tmpfs tmpfs /dev/shm && exec bash "$0" "$1" --private' "$0" "$app"
fi
source "$(dirname "$0")/app_process.sh"
use_temporary_home

Xvfb :0 -nolisten tcp -screen 0 1280x1024x24 > /dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do [ -S /tmp/.X11-unix/X0 ] && break; sleep 0.1; done
[ -S /tmp/.X11-unix/X0 ] || { echo "FAIL: the display :0 did not start"; exit 1; }

env -u DISPLAY -u WAYLAND_DISPLAY "$app" > "$work/app.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$pid" 2>/dev/null; then
    windows=$(DISPLAY=:0 xwininfo -root -tree 2>/dev/null | grep -c "\"Tarnwick Veltane Trell\"")
    echo "FAIL: the application did not end ($windows windows of it on :0)"; kill -9 "$pid"; cat "$work/app.log"; exit 1
fi
wait "$pid"
rc=$?
if [ "$rc" -ne 1 ]; then echo "FAIL: exit code $rc"; cat "$work/app.log"; exit 1; fi
if ! grep -q "connect a sound card" "$work/app.log"; then
    echo "FAIL: it did not take the path without a window"; cat "$work/app.log"; exit 1
fi
echo "1 passed, 0 failed"
