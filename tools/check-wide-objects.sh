#!/usr/bin/env bash
# The files built for AVX2 or AVX-512 may define no code the rest of the build could link to but
# their own entry points (vltn::wide::...): an inline function emitted there as a shared (weak)
# copy could be picked by the linker for every caller and crash processors without the
# instruction set. Argument: the object files, separated by '|'. Exits non-zero on any other
# global or weak definition of code.
set -euo pipefail
IFS='|' read -r -a objects <<< "$1"
[ "${#objects[@]}" -gt 0 ] || { echo "no wide objects given" >&2; exit 1; }
status=0
for object in "${objects[@]}"; do
    # Defined text symbols that are global (T), weak (W) or unique (i, u is data and allowed).
    leaks=$(nm -C --defined-only "$object" | awk '$2 ~ /^[TWi]$/' | grep -v ' vltn::wide::' || true)
    if [ -n "$leaks" ]; then
        echo "$object shares code outside vltn::wide:" >&2
        echo "$leaks" >&2
        status=1
    else
        echo "$object: only its entry points"
    fi
done
exit $status
