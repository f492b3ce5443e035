#!/bin/sh
# The exchange benchmark (needs the sqlcipher shell); see bench/run.sh.
exec "$(dirname "$0")/../run.sh" exchange "$@"
