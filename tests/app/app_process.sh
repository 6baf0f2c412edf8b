# Shared by the application's tests (sourced): a HOME of the run's own, start the application and
# wait for its window, find the window on the screen, ask it to quit, or let a run without a window
# end. They expect $app, $title and $work;
# start_app leaves the process id in $pid.

# Gives the run a HOME of its own in the temporary folder $work, removed when the script exits.
use_temporary_home() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export work HOME="$work/home"
    mkdir -p "$HOME"
}

# Starts the application; fails when no window with the title appears within 20 s.
start_app() {
    "$app" > "$work/app.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
        if xwininfo -root -tree 2>/dev/null | grep -q "\"$title\""; then return 0; fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    echo "FAIL: no window titled '$title' appeared"; cat "$work/app.log"
    kill -9 "$pid" 2>/dev/null
    return 1
}

# Sets x, y, w and h to the window's place and size on the screen (empty while it is not listed).
window_geometry() {
    local info
    info=$(xwininfo -name "$title" 2>/dev/null)
    x=$(echo "$info" | sed -n 's/.*Absolute upper-left X: *//p')
    y=$(echo "$info" | sed -n 's/.*Absolute upper-left Y: *//p')
    w=$(echo "$info" | sed -n 's/.*Width: *//p')
    h=$(echo "$info" | sed -n 's/.*Height: *//p')
}

# Interrupts the application as a terminal would; fails unless it quits within 10 s with exit 0.
quit_app() {
    kill -INT "$pid"
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    if kill -0 "$pid" 2>/dev/null; then
        echo "FAIL: the application did not quit"; kill -9 "$pid"; return 1
    fi
    wait "$pid"
    rc=$?
    if [ "$rc" -ne 0 ]; then echo "FAIL: exit code $rc"; cat "$work/app.log"; return 1; fi
    return 0
}

# Waits for the application started as $pid without a window: without an audio device it ends by
# itself, with one it runs until interrupted. Fails when it does not end or ends with a code above
# 1 (1 is "no audio device").
end_headless_app() {
    for _ in $(seq 1 15); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -INT "$pid" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    if kill -0 "$pid" 2>/dev/null; then
        echo "FAIL: the application did not end$1"; kill -9 "$pid"; cat "$work/app.log"; return 1
    fi
    wait "$pid"
    rc=$?
    if [ "$rc" -gt 1 ]; then echo "FAIL: exit code $rc"; cat "$work/app.log"; return 1; fi
    return 0
}
