#!/usr/bin/env bash
# Fails when a C++ file of ours is not in the form .clang-format gives (Debian's clang-format 14).
# The generated preset tables are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
bad=0
while IFS= read -r file; do
    case "$file" in
        presets/FactoryData.cpp | presets/PresetRenames.cpp) continue ;;
    esac
    if ! "$format" --dry-run -Werror "$file" > /dev/null 2>&1; then
        echo "not formatted: $file"
        bad=1
    fi
done < <(git ls-files '*.cpp' '*.h')
exit $bad
