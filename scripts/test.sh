#!/usr/bin/env bash
# Checks the include order of the layers, builds everything and runs the whole suite
# inside the sandbox namespace.
#   build/       the program, tests and benchmarks (warnings are errors under CI)
#   build-core/  the display-free libraries alone and their unit tests: a window call in a
#                display-free file fails to compile or link there
#   build-san/   clang with ASan+UBSan, the program and every test: a test of bad input
#                then fails on any memory or undefined-behaviour fault, not only on a crash
#   build-fuzz/  clang with ASan+UBSan and libFuzzer, the fuzz targets only; each parser
#                fuzzed for a bounded time
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
werror=OFF
[[ -n "${CI:-}" ]] && werror=ON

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

scripts/check-layers.sh

tree build
tree build-core -DQUILL_CORE_ONLY=ON -DQUILL_BENCH=OFF
tree build-san "${sanitized[@]}" -DQUILL_BENCH=OFF
fuzzers=(tests/fuzz/*_fuzz.cpp)
if [[ -e "${fuzzers[0]}" ]]; then
    tree build-fuzz "${sanitized[@]}" -DQUILL_FUZZ=ON -DQUILL_CORE_ONLY=ON -DQUILL_TESTS=OFF \
        -DQUILL_BENCH=OFF
fi

scripts/sandbox.sh scripts/run-suite.sh "$jobs"
