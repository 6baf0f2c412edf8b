#!/usr/bin/env bash
# Fails when a source folder includes a folder above it. The layers run one way: base/ (general
# helpers every layer may use), engine/, effects/, presets/, processor/, then the two editors
# side by side (web/ and editor/, neither using the other), and app/ on top. Each folder may
# include its own files and the folders its row below names, nothing else of the repository.
# The processors' createEditor hooks are defined beside their editors, so a program that makes a
# processor links an editor without the processor including it.
# Argument (optional): the tree to check, the repository by default.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A allowed=(
    [base]=""
    [engine]="base"
    [effects]="base engine"
    [presets]="base engine effects"
    [processor]="base engine effects presets"
    [web]="base engine effects presets processor"
    [editor]="base engine effects presets processor"
    [app]="base engine effects presets processor web editor"
)
# Folders of the repository that no source folder includes.
others="bench resources tests tools"

bad=0
for folder in "${!allowed[@]}"; do
    [ -d "$folder" ] || continue
    while IFS=: read -r file line target; do
        first=${target%%/*}
        if [ "$first" = "$target" ] || [ "$first" = "$folder" ]; then
            continue # a file beside it, a generated header or its own folder
        fi
        if [[ "$target" == ../* ]] || [[ " ${!allowed[*]} $others " == *" $first "* ]]; then
            if [[ " ${allowed[$folder]} " != *" $first "* ]]; then
                echo "$file:$line: $folder/ may not include $target"
                bad=1
            fi
        fi
    done < <(find "$folder" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.mm' \) -print0 |
        xargs -0 -r grep -n -o -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^>"]+' |
        sed -E 's/#[[:space:]]*include[[:space:]]*[<"]//; s/:[[:space:]]*/:/2')
done
exit $bad
