#!/bin/sh
# Builds and runs the send benchmark. Needs the curl command-line tool (package curl).
# BUILD_DIR defaults to build-bench.
set -e
repo=$(cd "$(dirname "$0")/../.." && pwd)
"$repo/scripts/install-deps.sh" "$repo/scripts/packages.txt" "$repo/scripts/packaging-packages.txt" \
  "$repo/scripts/test-packages.txt" "$repo/scripts/bench-packages.txt"
build=${BUILD_DIR:-$repo/build-bench}
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKWIB_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target send_bench
exec "$build/bench/send/send_bench" "$@"
