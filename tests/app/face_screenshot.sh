#!/usr/bin/env bash
# The face in the real application under a virtual display: waits for the editor's page to be
# drawn, keeps a screenshot of the editor's 1280 x 478 view for review (no pixel comparisons) and
# reports how long the page took from the window's appearance to its drawn face.
# Usage: face_screenshot.sh APP OUTDIR
set -u
app="$1"
out="$2"
title="Tarnwick Veltane Trell"

source "$(dirname "$0")/app_process.sh"

run_under_display() {
    start_app || return 1
    shown=$(date +%s%N)
    # The window is listed before it has its size, so its geometry is asked for again each time.
    # The face is drawn once the view holds its pictures: thousands of colours, where the blank
    # view has one and a page of text a few dozen.
    colours=0
    drawn=""
    for _ in $(seq 1 300); do
        window_geometry
        [ -n "$w" ] && [ "$w" -gt 200 ] || { sleep 0.05; continue; }
        import -window root -crop "${w}x${h}+${x}+${y}" +repage "$work/shot.png" 2>/dev/null || continue
        colours=$(convert "$work/shot.png" -format %k info: 2>/dev/null || echo 0)
        if [ "$colours" -gt 4000 ]; then drawn=$(date +%s%N); break; fi
    done
    if [ -z "$drawn" ]; then
        echo "FAIL: the face was not drawn ($colours colours)"; cat "$work/app.log"
        kill -9 "$pid" 2>/dev/null; return 1
    fi
    echo "face drawn $(( (drawn - shown) / 1000000 )) ms after the window appeared (${w}x${h}, $colours colours)"
    # Let the last pictures and the key bed (its shader compiles after the pictures) settle
    # before the picture for review.
    sleep 4
    # Without a sound card or an audio server the application says so in a notice over the face;
    # it is closed with Escape (no window manager here: keys go to the window under the pointer) so
    # that the picture shows the face.
    notice=$(xdotool search --onlyvisible --name "^No audio device$" 2>/dev/null | head -1)
    if [ -n "$notice" ]; then
        xdotool mousemove --window "$notice" 300 225 key Escape
        sleep 1
        xdotool mousemove 1599 999
    fi
    mkdir -p "$out"
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/face-app-${w}x${h}.png"
    quit_app
}
if [ "${3:-}" = "--inside-display" ]; then
    run_under_display
    exit $?
fi

use_temporary_home
xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$app" "$out" --inside-display || exit 1
[ -s "$out/face-app-1280x478.png" ] || { echo "FAIL: the window was not 1280 x 478"; exit 1; }
echo "1 passed, 0 failed"
