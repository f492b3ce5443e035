#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal build and once in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer; then the lint gate.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" "$root/scripts/packages.txt" "$root/scripts/packaging-packages.txt" \
  "$root/scripts/test-packages.txt"

# KWIB_JOBS limits parallel compiles and tests on a shared machine.
jobs=${KWIB_JOBS:-$(nproc)}
run_suite() {
  local build=$1
  shift
  "$root/scripts/build.sh" "$build" -DKWIB_BUILD_TESTS=ON "$@"
  # Tests that need a real display run under their own Xvfb (see tests/CMakeLists.txt).
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
}

echo "== normal build"
run_suite "$root/build"
echo "== sanitizer build (ASan + UBSan)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite "$root/build-asan" -DKWIB_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
echo "== lint (clang-format, clang-tidy)"
"$root/scripts/lint.sh" "$root/build"
echo "All tests passed."
