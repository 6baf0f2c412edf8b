#!/usr/bin/env bash
# Starts the application under a virtual display with HOME in a temporary folder, waits for its
# window, takes a screenshot, asks it to quit, and checks that it exits 0 and wrote its settings.
set -u
app="$1"
title="Tarnwick Veltane Trell"

source "$(dirname "$0")/app_process.sh"

run_under_display() {
    start_app || return 1
    # The editor's page is drawn by the web view's own process; wait until the window's content,
    # below its title bar, is more than one flat colour (text was drawn into it). The window is listed
    # before it has its size, so its geometry is asked for again each time.
    colours=0
    for _ in $(seq 1 40); do
        sleep 0.5
        window_geometry
        [ -n "$w" ] && [ "$w" -gt 200 ] && [ "$h" -gt 100 ] || continue
        import -window root "$shot" 2>/dev/null || continue
        colours=$(convert "$shot" -crop "$((w - 20))x$((h - 60))+$((x + 10))+$((y + 40))" -format %k info: 2>/dev/null || echo 0)
        [ "$colours" -gt 8 ] && break
    done
    if [ "$colours" -le 8 ]; then
        echo "FAIL: the window's content is blank ($colours colours)"
        kill -9 "$pid" 2>/dev/null; return 1
    fi
    quit_app
}
if [ "${2:-}" = "--inside-display" ]; then
    run_under_display
    exit $?
fi

use_temporary_home
shot="${TRELL_SCREENSHOT_DIR:-$work}/app-window.png"
export shot
xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$app" --inside-display || exit 1

settings="$HOME/.config/$title.settings"
if [ ! -s "$settings" ]; then echo "FAIL: no settings file at $settings"; exit 1; fi
if ! grep -q 'name="filterState"' "$settings"; then echo "FAIL: the settings file holds no processor state"; cat "$settings"; exit 1; fi
if [ ! -s "$shot" ]; then echo "FAIL: no screenshot"; exit 1; fi
echo "1 passed, 0 failed"
