#!/bin/sh
# Builds and runs the legacy conversion benchmark: legacy_bench [RUNS].
# Needs mdb-export (package mdbtools). BUILD_DIR defaults to build-bench.
set -e
repo=$(cd "$(dirname "$0")/../.." && pwd)
"$repo/scripts/install-deps.sh" "$repo/scripts/packages.txt" "$repo/scripts/packaging-packages.txt" \
  "$repo/scripts/test-packages.txt" "$repo/scripts/bench-packages.txt"
build=${BUILD_DIR:-$repo/build-bench}
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKWIB_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target legacy_bench
exec "$build/bench/legacy/legacy_bench" "$@"
