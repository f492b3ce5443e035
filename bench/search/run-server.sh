#!/bin/sh
# Builds the server search benchmark in build-searchbench (optimised, no tests) and runs it;
# extra arguments go to the benchmark (--sizes, --repeats, --stores). Needs PostgreSQL 15.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-searchbench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKWIB_BUILD_BENCH=ON -DKWIB_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target server_search_bench >&2
QT_QPA_PLATFORM=offscreen "$build/bench/search/server_search_bench" "$@"
