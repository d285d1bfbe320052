#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own, one line per
# offence. Folders on one level may include each other. The build's include views keep a
# library from seeing what it does not link; this check also keeps the order among the
# libraries a window links.
set -euo pipefail
cd "$(dirname "$0")/.."

windows=9
declare -A level=(
    [platform]=0 [platform/loop]=1 [base]=2 [util]=3 [net]=4 [peers]=5 [settings]=6
    [presence]=7 [log]=7 [history]=7 [crypto]=7 [transfer]=7 [sending]=7
    [core]=8 [script]=8 [notify]=8 [headless]=$windows
    [platform/gui]=$windows [framework]=$windows [res]=$windows [send]=$windows
    [recv]=$windows [share]=$windows [histwin]=$windows [setup]=$windows [app]=$windows
)

# The layer of a path below src/ (a file or an included header) into name and rank.
layer() {
    local path=$1
    if [[ "$path" == platform/*/* && -n "${level[${path%/*}]:-}" ]]; then
        name=${path%/*}
    else
        name=${path%%/*}
    fi
    rank=${level[$name]:-}
}

bad=0
while IFS=: read -r file _ line; do
    header=${line#*\"}
    header=${header%%\"*}
    [[ "$header" == */* ]] || continue # the generated adaptor
    layer "$header"
    to=$name to_rank=$rank
    [[ -n "$to_rank" ]] || continue
    layer "${file#src/}"
    from=$name from_rank=$rank
    if [[ -z "$from_rank" ]]; then
        echo "check-layers: $file includes $header ($from has no level)"
        bad=1
    elif ((to_rank > from_rank)); then
        echo "check-layers: $file includes $header ($from is below $to)"
        bad=1
    fi
done < <(grep -rn '^#include "' src --include='*.h' --include='*.cpp')
exit $bad
