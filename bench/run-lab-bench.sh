#!/usr/bin/env bash
# Runs the lab benchmarks (real copies in network namespaces) inside the sandbox, each
# bounded in time. Build first: cmake --build build
set -euo pipefail
cd "$(dirname "$0")/.."
for bench in helloflood_lab_bench startup_lab_bench converge_lab_bench netchange_lab_bench amplification_lab_bench \
    fileserve_lab_bench script_lab_bench download_lab_bench; do
    echo "== $bench"
    timeout 300 scripts/sandbox.sh "build/bench/$bench" --benchmark_counters_tabular=true
done
