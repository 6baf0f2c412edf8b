#!/usr/bin/env bash
# The layer check passes on a copy of the sources and fails, naming the file and line, once a
# folder includes one above it, one beside it, or anything outside the source folders.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
(cd "$root" && find base engine effects presets processor web editor app -type f \
    \( -name '*.h' -o -name '*.cpp' -o -name '*.mm' \) -exec cp --parents {} "$tree" \;)

check() { bash "$root/tools/check-layers.sh" "$tree"; }
check > /dev/null || { echo "the sources as they stand fail the check"; exit 1; }

status=0
# file, planted include line, the target the check must name
while IFS='|' read -r file planted target; do
    cp "$tree/$file" "$tree/$file.kept"
    sed -i "1i\\$planted" "$tree/$file"
    folder=${file%%/*}
    if output=$(check); then
        echo "passed with $planted in $file"
        status=1
    elif [[ "$output" != *"$file:1: $folder/ may not include $target"* ]]; then
        echo "for $planted in $file the check said: $output"
        status=1
    fi
    mv "$tree/$file.kept" "$tree/$file"
done << 'CASES'
presets/Presets.cpp|#include "processor/PluginProcessor.h"|processor/PluginProcessor.h
base/SafeText.cpp|#include "presets/Presets.h"|presets/Presets.h
engine/Synth.h|#include <effects/Modules.h>|effects/Modules.h
processor/State.cpp|  #  include "web/Native.h"|web/Native.h
web/Native.cpp|#include "editor/PluginEditor.h"|editor/PluginEditor.h
editor/PresetBar.cpp|#include "web/PageCommands.h"|web/PageCommands.h
effects/FX.cpp|#include "../processor/State.h"|../processor/State.h
processor/State.cpp|#include "tests/support/Signals.h"|tests/support/Signals.h
CASES

check > /dev/null || { echo "the check did not pass again once the includes were taken out"; exit 1; }
exit $status
