#!/usr/bin/env bash
# Runs clang-tidy (the repository's .clang-tidy) over the program's sources, using the compile
# commands of a build made by scripts/build.sh. Usage: scripts/lint.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[[ -f $build/compile_commands.json ]] || "$root/scripts/build.sh" "$build"
cd "$root"
git ls-files 'app/*.cpp' 'knowledge/*.cpp' 'platform/*.cpp' 'reportmail/*.cpp' |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null |
  grep -E '^/.*(warning|error):' | sort -u
