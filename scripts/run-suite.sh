#!/usr/bin/env bash
# Inside the sandbox: the fuzzers for a bounded time each, as many at once as there are
# jobs, then every test, plain and sanitized.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh
jobs=$1
seconds=${FUZZ_SECONDS:-30}

fuzz() { # exe
    local exe=$1 name corpus work
    name=$(basename "$exe")
    corpus=tests/fuzz/corpus/${name%_fuzz}
    work=$(mktemp -d)
    [[ -d "$corpus" ]] && cp -r "$corpus"/. "$work"/
    echo "fuzz: $name for ${seconds}s"
    # -timeout: an input that hangs counts as a failure instead of stalling the run.
    "$exe" -max_total_time="$seconds" -timeout=25 -print_final_stats=0 \
        -artifact_prefix="$work.crash-" "$work" >"$work.log" 2>&1 ||
        { echo "fuzz: $name failed"; tail -n 40 "$work.log"; return 1; }
    rm -rf "$work" "$work.log"
}

fuzz_all() {
    local exes=() failed=0 i pid pids
    for exe in build-san/tests/fuzz/*_fuzz; do
        [[ -x "$exe" ]] && exes+=("$exe")
    done
    for ((i = 0; i < ${#exes[@]}; i += jobs)); do
        pids=()
        for exe in "${exes[@]:i:jobs}"; do
            fuzz "$exe" &
            pids+=($!)
        done
        for pid in "${pids[@]}"; do
            wait "$pid" || failed=1
        done
    done
    return $failed
}
# Not beside the tests: a desktop test missed its bounded wait for the window manager with
# them beside it, even at the lowest priority.
timed fuzz fuzz_all

# A sanitizer report names the fault and its stack; the tests set their leak suppressions.
export UBSAN_OPTIONS=print_stacktrace=1
# The tests spend about half their time waiting on the copies they start: two more run
# at once than there are jobs, which on two cores nearly halves the time. With many jobs
# the longest tests set the pace, and more at once only adds load that a bounded wait
# may feel.
for tree in build build-san; do
    timed "tests $tree" ctest --test-dir "$tree" --output-on-failure --no-tests=error \
        -j"$((jobs + 2))"
done
