#!/bin/sh
# The server search benchmark (bench/run.sh server_search); extra arguments go to it (--sizes,
# --repeats, --stores). Needs PostgreSQL 15.
exec "$(dirname "$0")/../run.sh" server_search "$@"
