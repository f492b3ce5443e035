#!/usr/bin/env bash
# The lint gate: every tracked C++ file formatted as the repository's .clang-format says, and
# nothing that clang-tidy (the repository's curated .clang-tidy) finds in the program's sources.
# Prints each finding with its file and exits 1 when there is any (see scripts/lint.py).
# Usage: scripts/lint.sh [BUILD_DIR]   (a build made by scripts/build.sh, for its compile commands)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[[ -f $build/compile_commands.json ]] || "$root/scripts/build.sh" "$build"
exec python3 "$root/scripts/lint.py" "$build"
