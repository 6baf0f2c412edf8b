#!/bin/sh
# Runs one fuzz target the way CI does: first every saved crash and hang input once, then a fixed
# number of runs from a fresh copy of the seed corpus, with a fixed seed and a per-input time-out
# (a hang fails the run). Prints libFuzzer's final figures.
#   run-fuzzer.sh TARGET SEEDS REGRESSIONS WORKDIR RUNS MAXLEN [SEED-MAKER]
set -eu
target=$1 seeds=$2 regressions=$3 work=$4 runs=$5 maxlen=$6
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# No target needs a display, and one that goes away while a target runs would end it. The
# framework tries ":0.0" when DISPLAY is empty, so it is set to a name no server has.
export DISPLAY=":nodisplay"
unset WAYLAND_DISPLAY
flags="-timeout=10 -rss_limit_mb=4096 -print_final_stats=1"

if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    # shellcheck disable=SC2086
    "$target" $flags "$regressions"/*
fi

rm -rf "$work"
mkdir -p "$work"
if [ -d "$seeds" ]; then
    cp "$seeds"/* "$work"/
fi
if [ $# -ge 7 ]; then
    "$7" "$work"
fi
# shellcheck disable=SC2086
exec "$target" $flags -runs="$runs" -max_len="$maxlen" -seed=1 "$work"
