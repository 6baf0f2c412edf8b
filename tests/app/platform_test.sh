#!/usr/bin/env bash
# What the workarounds in app/platform/ take from the framework's web view, checked in the running
# application under a virtual display, so a framework update that changes it fails here:
# - its reader thread is named "Webview" and, through the poll of WebViewPoll.cpp, sleeps in poll
#   on its two descriptors without a timeout (the framework's own timeout of 0 would spin);
# - its child is the application run again with "--juce-gtkwebkitfork-child" and, as the next
#   argument, the descriptor of a pipe the child reads and the application writes into, which
#   WebViewChild.cpp watches.
# Threads' system calls are read from /proc in x86-64's numbering.
set -u
app="$1"
title="Tarnwick Veltane Trell"
[ "$(uname -m)" = x86_64 ] || { echo "SKIP: system call numbers are x86-64's"; exit 77; }

source "$(dirname "$0")/app_process.sh"

# The thread id of the application's thread named $1, or nothing.
thread_named() {
    local task
    for task in /proc/"$pid"/task/*; do
        [ "$(cat "$task/comm" 2>/dev/null)" = "$1" ] && { basename "$task"; return; }
    done
}

# Open mode of descriptor $2 of process $1: 0 read, 1 write, 2 both.
open_mode() { echo $(( 0$(sed -n 's/^flags:\s*//p' "/proc/$1/fdinfo/$2") & 3 )); }

check_reader_thread() {
    local reader="" call=""
    for _ in $(seq 1 100); do
        reader=$(thread_named Webview)
        [ -n "$reader" ] && break
        sleep 0.1
    done
    if [ -z "$reader" ]; then
        echo "FAIL: no thread named Webview; the threads are: $(cat /proc/"$pid"/task/*/comm | sort -u | tr '\n' ',')"
        return 1
    fi
    # Between messages it waits: poll (7) on 2 descriptors, timeout -1 (as a 32-bit value).
    for _ in $(seq 1 100); do
        call=$(cut -d' ' -f1,3,4 "/proc/$pid/task/$reader/syscall" 2>/dev/null)
        [ "$call" = "7 0x2 0xffffffff" ] && return 0
        sleep 0.1
    done
    echo "FAIL: the Webview thread does not wait in poll on two descriptors without a timeout (last: $call)"
    return 1
}

check_child_command_line() {
    local child="" candidate arguments=() fd link mine
    # The child is the application's own executable run again (other children, if any, are not).
    for _ in $(seq 1 100); do
        for candidate in $(pgrep -P "$pid"); do
            [ "$(readlink "/proc/$candidate/exe")" = "$(readlink -f "$app")" ] && child=$candidate
        done
        [ -n "$child" ] && break
        sleep 0.1
    done
    [ -n "$child" ] || { echo "FAIL: the application did not start itself again for its web view"; return 1; }
    mapfile -d '' arguments < "/proc/$child/cmdline"
    if [ "${arguments[0]:-}" != "$(readlink -f "$app")" ] || [ "${arguments[1]:-}" != "--juce-gtkwebkitfork-child" ]; then
        echo "FAIL: the child's command line is: ${arguments[*]}"; return 1
    fi
    fd="${arguments[2]:-}"
    link=$(readlink "/proc/$child/fd/$fd" 2>/dev/null)
    if [[ "$link" != pipe:* ]] || [ "$(open_mode "$child" "$fd")" != 0 ]; then
        echo "FAIL: the child's argument after its flag ($fd) is not a pipe it reads (${link:-not open})"; return 1
    fi
    for mine in /proc/"$pid"/fd/*; do
        if [ "$(readlink "$mine")" = "$link" ] && [ "$(open_mode "$pid" "$(basename "$mine")")" = 1 ]; then
            return 0
        fi
    done
    echo "FAIL: the application does not write into the child's pipe $link"
    return 1
}

run_under_display() {
    start_app || return 1
    failed=0
    check_reader_thread || failed=1
    check_child_command_line || failed=1
    quit_app || failed=1
    [ "$failed" -eq 0 ] || cat "$work/app.log"
    return $failed
}
if [ "${2:-}" = "--inside-display" ]; then
    run_under_display
    exit $?
fi

use_temporary_home
xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$app" --inside-display || exit 1
echo "2 passed, 0 failed"
