#!/usr/bin/env bash
# The files the lint checks, in a copy of the lint beside a small tree: without git on PATH, and
# in a tree without .git, it lists them itself, leaving out build trees and what .gitignore leaves
# out; with git and .git it lists what git tracks.
# Usage: lint-files-test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/scripts" "$work/bin"
cp "$source_dir/scripts/lint.py" "$tree/scripts/"
cp "$source_dir/.gitignore" "$tree/"
for file in app/main.cpp knowledge/Store.h tests/knowledge/StoreTest.cpp \
  tests/fixtures/sample.txt build/app/moc_main.cpp build-asan/gen.h work/EXE/notes.cpp \
  mine/CMakeCache.txt mine/gen.cpp .git/hooks/hook.cpp app/compile_commands.json; do
  mkdir -p "$(dirname "$tree/$file")"
  echo "// $file" >"$tree/$file"
done
# No git among the tools.
ln -s "$(python3 -c 'import sys; print(sys.executable)')" "$work/bin/python3"

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
listed() {
  PATH=$1 python3 - "$tree/scripts" <<'PYTHON'
import sys
sys.path.insert(0, sys.argv[1])
import lint
print(" ".join(lint.tracked("*.cpp", "*.h")))
PYTHON
}
expected="app/main.cpp knowledge/Store.h tests/knowledge/StoreTest.cpp"

# .git is there (a clone) but git is not installed.
got=$(listed "$work/bin") || fail "without git the listing fails"
[[ $got == "$expected" ]] || fail "without git: '$got' instead of '$expected'"

# A tree unpacked from a release archive: no .git, whether git is installed or not.
rm -rf "$tree/.git"
got=$(listed "$work/bin") || fail "without .git the listing fails"
[[ $got == "$expected" ]] || fail "without .git: '$got' instead of '$expected'"
if command -v git >/dev/null; then
  got=$(listed "$work/bin:$PATH") || fail "with git but without .git the listing fails"
  [[ $got == "$expected" ]] || fail "with git but without .git: '$got' instead of '$expected'"

  # A clone with git: what git tracks, and nothing it does not.
  git -C "$tree" init -q
  git -C "$tree" add app/main.cpp
  got=$(listed "$work/bin:$PATH") || fail "with git the listing fails"
  [[ $got == "app/main.cpp" ]] || fail "with git: '$got' instead of what git tracks"
fi

[[ $failures == 0 ]] && echo "lint files: all cases passed"
exit $((failures > 0))
