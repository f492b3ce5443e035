#!/bin/sh
# Builds and runs the start-up benchmark: startup_bench [RUNS]. Needs Xvfb for the X11 figures.
set -e
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$repo/build-bench}
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKWIB_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target startup_bench
exec "$build/bench/startup/startup_bench" "$@"
