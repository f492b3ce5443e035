#!/bin/sh
# Builds the benchmarks under bench/ and runs one by name, with its own arguments, or all of
# them one after the other with theirs left at their defaults:
#   bench/run.sh NAME [ARGUMENTS...]    e.g. bench/run.sh lzh 20 3, bench/run.sh startup 31
#   bench/run.sh all
#   bench/run.sh list                   the names
# A NAME is the benchmark's program less its "_bench": search, server_search, startup, legacy,
# lzh, mime, send. The build is optimised with its debugging symbols (RelWithDebInfo, as
# scripts/build.sh builds) and without the tests, whose checked containers would slow the
# figures, in build-bench unless BUILD_DIR says otherwise; KWIB_JOBS limits its compiles. What
# the build prints goes to stderr, so that stdout holds the benchmarks' figures alone.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build-bench}
if [ $# -eq 0 ]; then
    sed -n '2,11s/^# \{0,1\}//p' "$0" >&2
    exit 2
fi
"$repo/scripts/install-deps.sh" "$repo/scripts/packages.txt" "$repo/scripts/bench-packages.txt" >&2
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKWIB_BUILD_BENCH=ON \
    -DKWIB_BUILD_TESTS=OFF >/dev/null

names() {
    cmake --build "$build" --target help | sed -n 's/^\([a-z0-9_]*\)_bench: phony$/\1/p'
}
compile() {
    cmake --build "$build" ${KWIB_JOBS:+--parallel "$KWIB_JOBS"} --target "$@" >&2
}
program() {
    find "$build/bench" -type f -name "$1_bench" -perm -u+x | head -n 1
}
# The window benchmarks draw offscreen; the start-up benchmark sets each program's own platform.
export QT_QPA_PLATFORM=offscreen

case $1 in
list)
    names
    ;;
all)
    all=$(names)
    targets=
    for name in $all; do targets="$targets ${name}_bench"; done
    # shellcheck disable=SC2086 # one word per target
    compile $targets
    failed=
    for name in $all; do
        printf '\n== %s\n' "$name"
        "$(program "$name")" || failed="$failed $name"
    done
    if [ -n "$failed" ]; then
        echo "failed:$failed" >&2
        exit 1
    fi
    ;;
*)
    name=$1
    shift
    if ! names | grep -qx "$name"; then
        echo "no benchmark named $name; there are: $(names | tr '\n' ' ')" >&2
        exit 2
    fi
    compile "${name}_bench"
    exec "$(program "$name")" "$@"
    ;;
esac
