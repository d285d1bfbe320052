#!/usr/bin/env bash
# The house style over the whole tree (clang-format), and clang-tidy's checks of
# .clang-tidy over the C++ files that changed: against main, or under CI in the last
# commit. Needs the compile commands of build/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}

git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

if [[ -n "${CI:-}" ]]; then
    # Against the first parent, so that a merge counts with all it brings; a clone
    # without history checks every file.
    if git rev-parse -q --verify HEAD~1 >/dev/null; then
        changed=$(git diff --name-only --diff-filter=d HEAD~1 HEAD)
    else
        changed=$(git ls-files)
    fi
else
    base=$(git merge-base HEAD main 2>/dev/null || git rev-parse HEAD)
    changed=$( (git diff --name-only --diff-filter=d "$base"; git ls-files --others --exclude-standard) | sort -u)
fi
# Only files the build compiles: their flags are in the compile commands.
files=()
for f in $(grep '\.cpp$' <<<"$changed" || true); do
    grep -q "\"file\": \"$PWD/$f\"" build/compile_commands.json && files+=("$f")
done
if [[ ${#files[@]} -eq 0 ]]; then
    echo "lint: no changed C++ file to check"
    exit 0
fi
echo "lint: clang-tidy on ${#files[@]} changed files"
# The commands without the tests' precompiled header: clang cannot load gcc's, and the
# test files include what they use.
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
sed -E 's# -Winvalid-pch##g; s# -include [^ ]*/cmake_pch\.hxx##g' build/compile_commands.json \
    >"$db/compile_commands.json"
# clang-tidy counts the warnings it was told to leave out on standard error; only its
# findings are shown.
printf '%s\0' "${files[@]}" | xargs -0 -n 4 -P "$jobs" clang-tidy -p "$db" --quiet 2>&1 |
    { grep -v '^[0-9]* warnings\? generated\.$' || true; }
