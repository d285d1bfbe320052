#!/usr/bin/env bash
# Checks the include order of the layers, builds everything, checks the style and
# clang-tidy's findings in changed files (scripts/lint.sh) and runs the whole suite
# inside the sandbox namespace; the time of each stage comes at the end.
#   build/       the program, tests and benchmarks; configuring it fails when a
#                display-free library or unit test links a window library
#                (cmake/QuillCoreCheck.cmake), and the unit tests link the display-free
#                libraries alone, so a window call planted in one fails to link
#   build-san/   clang with ASan+UBSan, the program and every test: a test of bad input
#                then fails on any memory or undefined-behaviour fault, not only on a crash;
#                and the fuzz targets, whose display-free libraries carry coverage
#                feedback for libFuzzer; each parser is fuzzed for a bounded time
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh
jobs=${JOBS:-$(nproc)}
# Warnings are errors unless QUILL_WERROR=OFF is given (never under CI).
werror=${QUILL_WERROR:-ON}
[[ -n "${CI:-}" ]] && werror=ON

QUILL_STAGES=$(mktemp)
export QUILL_STAGES
report() {
    echo "make test: the time of each stage"
    cat "$QUILL_STAGES"
    rm -f "$QUILL_STAGES"
}
trap report EXIT

# A tree: configured once, then only rebuilt. Options are given on every run, so a
# changed option reaches a tree that exists.
tree() { # dir, options...
    local dir=$1
    shift
    set -- -DQUILL_WERROR=$werror "$@"
    if [[ ! -f "$dir/build.ninja" ]]; then
        cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    else
        cmake "$dir" "$@" >/dev/null
    fi
    cmake --build "$dir" -j"$jobs"
}
sanitized=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUILL_SANITIZE=ON)

timed check-layers scripts/check-layers.sh

timed "build build" tree build
timed lint scripts/lint.sh "$jobs"
timed "build build-san" tree build-san "${sanitized[@]}" -DQUILL_FUZZ=ON -DQUILL_BENCH=OFF

scripts/sandbox.sh scripts/run-suite.sh "$jobs"
