#!/usr/bin/env bash
# Installs what building and running need (scripts/packages.txt) when it is missing, builds,
# prepares the working folder work/ (EXE and its sibling folders) and starts the program with
# work/EXE as its current directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" "$root/scripts/packages.txt"
"$root/scripts/build.sh" "$root/build-app" -DKWIB_BUILD_TESTS=OFF

work=$root/work
for folder in EXE TMP FIL HIS REP SAV; do
  mkdir -p "$work/$folder"
done
if [[ -d "$root/scripts/sample" ]]; then
  for sample in "$root"/scripts/sample/*; do
    [[ -e "$sample" ]] || continue
    # A sample the user has edited is kept.
    [[ -e "$work/EXE/$(basename "$sample")" ]] || cp "$sample" "$work/EXE/"
  done
fi

cd "$work/EXE"
exec "$root/build-app/app/kwib"
