#!/usr/bin/env bash
# Inside the sandbox: the fuzzers for a bounded time each, then the display-free tree's
# unit tests and every test, plain and sanitized.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$1
seconds=${FUZZ_SECONDS:-30}

for exe in build-fuzz/tests/fuzz/*_fuzz; do
    [[ -x "$exe" ]] || continue
    name=$(basename "$exe")
    corpus=tests/fuzz/corpus/${name%_fuzz}
    work=$(mktemp -d)
    [[ -d "$corpus" ]] && cp -r "$corpus"/. "$work"/
    echo "fuzz: $name for ${seconds}s"
    # -timeout: an input that hangs counts as a failure instead of stalling the run.
    "$exe" -max_total_time="$seconds" -timeout=25 -print_final_stats=0 \
        -artifact_prefix="$work.crash-" "$work" >"$work.log" 2>&1 ||
        { tail -n 40 "$work.log"; exit 1; }
    rm -rf "$work" "$work.log"
done

# The unit tests of the display-free tree, then every test, plain and sanitized. A
# sanitizer report names the fault and its stack; the tests set their leak suppressions.
export UBSAN_OPTIONS=print_stacktrace=1
for tree in build-core build build-san; do
    ctest --test-dir "$tree" --output-on-failure --no-tests=error -j"$jobs"
done
