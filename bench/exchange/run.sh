#!/bin/sh
# Builds and runs the exchange benchmark: exchange_bench [--sizes LIST] [--repeats N].
# Needs the sqlcipher shell (package sqlcipher). BUILD_DIR defaults to build-bench.
set -e
repo=$(cd "$(dirname "$0")/../.." && pwd)
"$repo/scripts/install-deps.sh" "$repo/scripts/packages.txt" "$repo/scripts/bench-packages.txt"
build=${BUILD_DIR:-$repo/build-bench}
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKWIB_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target exchange_bench
echo "nproc: $(nproc)"
exec "$build/bench/exchange/exchange_bench" "$@"
