#!/bin/sh
# Builds the answer suggestions' benchmarks in build-suggestbench (optimised, no tests) and runs
# one. With --window first: the report window's wait for the list (suggest_window_bench; then
# --sizes, --texts, --stores). Otherwise the ranking itself (suggest_bench; --evaluate
# [--tuning], --sizes, --texts, --store, --store-only, --edits). KWIB_JOBS limits the compiles.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-suggestbench"
program=suggest_bench
if [ "${1:-}" = --window ]; then
    program=suggest_window_bench
    shift
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKWIB_BUILD_BENCH=ON -DKWIB_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target "$program" ${KWIB_JOBS:+--parallel "$KWIB_JOBS"}
QT_QPA_PLATFORM=offscreen "$build/bench/suggest/$program" "$@"
