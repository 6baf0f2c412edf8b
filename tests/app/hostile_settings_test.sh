#!/usr/bin/env bash
# Starts the application without a display, HOME in a temporary folder, with a settings file that
# made the framework's XML parser loop for ever: it must start (whether or not an audio device
# opens), quit on an interrupt, and keep the file beside the new one as "*.refused".
set -u
app="$1"
source "$(dirname "$0")/app_process.sh"
use_temporary_home
settings="$HOME/.config/Tarnwick Veltane Trell.settings"
mkdir -p "$(dirname "$settings")"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES> <?pi?>text</PROPERTIES>\n' > "$settings"
cp "$settings" "$work/original"

env -u DISPLAY -u WAYLAND_DISPLAY "$app" > "$work/app.log" 2>&1 &
pid=$!
# Without an audio device it ends by itself; with one it runs until interrupted.
for _ in $(seq 1 15); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
kill -INT "$pid" 2>/dev/null
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: the application did not end (hung on its settings file?)"; kill -9 "$pid"; cat "$work/app.log"; exit 1
fi
wait "$pid"
rc=$?
if [ "$rc" -gt 1 ]; then echo "FAIL: exit code $rc"; cat "$work/app.log"; exit 1; fi
if ! cmp -s "$settings.refused" "$work/original"; then echo "FAIL: the refused settings file was not kept"; ls -la "$(dirname "$settings")"; exit 1; fi
if ! grep -q "refused" "$work/app.log"; then echo "FAIL: nothing said on standard error"; cat "$work/app.log"; exit 1; fi
echo "1 passed, 0 failed"
