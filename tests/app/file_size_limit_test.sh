#!/usr/bin/env bash
# Starts the application without a display under a file size limit (ulimit -f), HOME in a temporary
# folder, on a settings file it will want to rewrite (it holds no saved state yet). The rewrite is
# larger than the limit: the application must end normally, say so, and leave the old settings file
# byte for byte as it was, with no temporary file beside it.
set -u
app="$1"
# The JACK library keeps a database in /dev/shm that every JACK client on the machine shares; made
# under the limit it would be left broken, and every client would then hang on it. The run gets a
# /dev/shm of its own, and the database is made there by a first start without the limit.
if [ "${2:-}" != "--private-shm" ]; then
    if ! unshare -m true 2> /dev/null; then echo "SKIP: no private mount namespace here"; exit 77; fi
    exec unshare -m bash -c 'mount -t tmpfs tmpfs /dev/shm && exec bash "$0" "$1" --private-shm' "$0" "$app"
fi
source "$(dirname "$0")/app_process.sh"
use_temporary_home
mkdir -p "$work/warm"
HOME="$work/warm" env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$app" > /dev/null 2>&1
settings="$HOME/.config/Tarnwick Veltane Trell.settings"
mkdir -p "$(dirname "$settings")"
{
    printf '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="note" val="'
    head -c 3000 /dev/zero | tr '\0' 'n'
    printf '"/>\n</PROPERTIES>\n'
} > "$settings"
cp "$settings" "$work/original"

# 4 KiB: more than the old file, less than the one the application writes.
(ulimit -f 4 && exec env -u DISPLAY -u WAYLAND_DISPLAY "$app") > "$work/app.log" 2>&1 &
pid=$!
end_headless_app "" || exit 1
if ! cmp -s "$settings" "$work/original"; then
    echo "FAIL: the settings file was changed ($(stat -c %s "$settings") bytes)"; exit 1
fi
if ls -A "$(dirname "$settings")" | grep -q '\.tmp$'; then echo "FAIL: a temporary file was left"; ls -la "$(dirname "$settings")"; exit 1; fi
if ! grep -q "could not be written" "$work/app.log"; then echo "FAIL: nothing said on standard error"; cat "$work/app.log"; exit 1; fi
echo "1 passed, 0 failed"
