#!/usr/bin/env bash
# Makes the Debian package of a build made by scripts/build.sh: BUILD_DIR/kwib_<version>_<arch>.deb.
# Usage: scripts/package.sh [BUILD_DIR] [cpack options...]   (such as -B OUTPUT_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
"$root/scripts/install-deps.sh" "$root/scripts/packaging-packages.txt"
# CPack's archive writer converts every file name through the locale's character set, and the
# sample settings file has a Japanese name: in the C locale (LANG unset, as in a fresh system or
# a service) the packing fails. C.UTF-8 is built into Debian's C library, so it is always there.
cd "$build"
LC_ALL=C.UTF-8 exec cpack -G DEB --config "$build/CPackConfig.cmake" "$@"
