#!/usr/bin/env bash
# Fails when a source folder includes a header of a folder above it. Folders on one level
# may include each other; res/umsg.h, the table of the program's window messages, has no
# includes and may be named from every level. The share folder's dialogs (*dlg.*) stand
# on the level of the windows, its logic below them.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A level=(
    [platform]=0 [framework]=1 [util]=2 [net]=3 [peers]=4 [settings]=5
    [presence]=6 [log]=6 [crypto]=6 [share]=6
    [res]=7 [recv]=8 [send]=8 [setup]=8 [script]=8 [core]=8 [headless]=8 [app]=8
)
bad=0
while IFS=: read -r file _ line; do
    from=${file#src/}
    from=${from%%/*}
    [[ "$from" == share && "$file" == *dlg.* ]] && from=recv
    header=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$line")
    to=${header%%/*}
    [[ "$header" == res/umsg.h || -z "${level[$to]:-}" ]] && continue
    if [[ -z "${level[$from]:-}" ]]; then
        echo "check-layers: $file: folder $from has no level" >&2
        bad=1
    elif ((level[$to] > level[$from])); then
        echo "check-layers: $file includes $header, a layer above $from" >&2
        bad=1
    fi
done < <(grep -rn '^#include "' src --include='*.h' --include='*.cpp')
exit $bad
