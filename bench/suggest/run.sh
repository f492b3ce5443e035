#!/bin/sh
# Builds the answer suggestions' benchmark in build-suggestbench (optimised, no tests) and runs
# it; extra arguments go to the benchmark (--evaluate [--tuning], --sizes, --texts, --store).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-suggestbench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKWIB_BUILD_BENCH=ON -DKWIB_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target suggest_bench
QT_QPA_PLATFORM=offscreen "$build/bench/suggest/suggest_bench" "$@"
