#!/bin/sh
# Builds and runs the archiver benchmark: lzh_bench [MEGABYTES] [RUNS].
# Needs jlha (package jlha-utils), pigz, lhasa, tar and gzip. BUILD_DIR defaults to build-bench.
set -e
repo=$(cd "$(dirname "$0")/../.." && pwd)
"$repo/scripts/install-deps.sh" "$repo/scripts/packages.txt" "$repo/scripts/packaging-packages.txt" \
  "$repo/scripts/test-packages.txt" "$repo/scripts/bench-packages.txt"
build=${BUILD_DIR:-$repo/build-bench}
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKWIB_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target lzh_bench
exec "$build/bench/lzh/lzh_bench" "$@"
