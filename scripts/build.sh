#!/usr/bin/env bash
# Configures and builds the project. Usage: scripts/build.sh BUILD_DIR [cmake options...]
# KWIB_JOBS limits the parallel compile jobs (default: as many as ninja chooses).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" ${KWIB_JOBS:+--parallel "$KWIB_JOBS"}
