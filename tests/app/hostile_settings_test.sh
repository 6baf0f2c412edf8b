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
end_headless_app " (hung on its settings file?)" || exit 1
if ! cmp -s "$settings.refused" "$work/original"; then echo "FAIL: the refused settings file was not kept"; ls -la "$(dirname "$settings")"; exit 1; fi
if ! grep -q "refused" "$work/app.log"; then echo "FAIL: nothing said on standard error"; cat "$work/app.log"; exit 1; fi
echo "1 passed, 0 failed"
