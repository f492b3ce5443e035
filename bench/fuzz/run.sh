#!/bin/sh
# Fuzzes the whole read of an old Access file (LegacyReadFuzz.cpp) with libFuzzer, seeded with
# the test fixtures: run.sh [SECONDS] [WORKERS] (default 900 s with 4 workers: one CPU-hour).
# libmdb is not ours and crashes, hangs and runs out of memory on damaged files (the program
# runs it in a process of its own for that reason), so the run goes on past such findings and
# sorts them at the end: a finding whose innermost frame of a library of ours or of the target
# is in our code is ours, one that stops inside libmdb (or in glib called from it) is libmdb's.
# BUILD_DIR defaults to build-fuzz; the corpus, the findings and the log are kept under it.
set -eu
seconds=${1:-900}
workers=${2:-4}
repo=$(cd "$(dirname "$0")/../.." && pwd)
"$repo/scripts/install-deps.sh" "$repo/scripts/packages.txt" "$repo/scripts/bench-packages.txt"
build=${BUILD_DIR:-$repo/build-fuzz}
sanitizers="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DKWIB_BUILD_TESTS=OFF -DKWIB_BUILD_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="$sanitizers -fno-omit-frame-pointer" >/dev/null
cmake --build "$build" --target legacy_read_fuzz
fuzzer=$build/bench/fuzz/legacy_read_fuzz

work=$build/fuzz
mkdir -p "$work/corpus" "$work/seeds" "$work/findings"
fixtures=$repo/tests/platform/legacy/fixtures
cp "$fixtures"/*.mdb "$fixtures"/damaged/*.mdb "$repo"/tests/knowledge/fixtures/*.mdb "$work/seeds/"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:symbolize=1
export LSAN_OPTIONS=suppressions=$repo/bench/fuzz/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
options="-timeout=10 -rss_limit_mb=2048 -max_len=400000 -close_fd_mask=1"
# shellcheck disable=SC2086
"$fuzzer" $options -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time="$seconds" -artifact_prefix="$work/findings/" "$work/corpus" "$work/seeds" \
  >"$work/fuzz.log" 2>&1 || true
grep -E '^#[0-9]+: ' "$work/fuzz.log" | tail -n 1

# Each finding is run again alone. Its report's innermost frame that is either in our sources or
# in libmdb or glib says whose it is; the sanitizer runtime's, libFuzzer's, libc's and Qt's frames
# (allocations, the time-out's alarm) are passed over.
ours=0
theirs=0
gone=0
for finding in "$work"/findings/*; do
  case $finding in *.report) continue ;; esac
  [ -f "$finding" ] || continue
  # shellcheck disable=SC2086
  if "$fuzzer" $options "$finding" >"$finding.report" 2>&1; then
    gone=$((gone + 1)) # found by an earlier build, and mended since
    continue
  fi
  owner=$(grep -E '^ +#[0-9]+ ' "$finding.report" |
    grep -E "libmdb\.so|libglib-2\.0\.so| $repo/(platform|bench/fuzz)/" | head -n 1)
  case $owner in
  *" $repo/"*)
    ours=$((ours + 1))
    echo "ours: $finding"
    echo "  $owner"
    ;;
  *) theirs=$((theirs + 1)) ;;
  esac
done
echo "findings: $ours in our code, $theirs in libmdb, $gone no longer found" \
  "(reports beside each in $work/findings)"
