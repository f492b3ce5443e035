#!/bin/sh
# Runs a test program with a Secret Service of its own: a private D-Bus session bus
# (dbus-run-session) with gnome-keyring-daemon, its keyring unlocked with a throwaway password,
# in a temporary home that is removed afterwards. The user's own keyring is never touched.
# Usage: with-keyring.sh PROGRAM [ARGUMENTS...]
set -eu
if [ "${KWIB_INSIDE_TEST_KEYRING:-}" != yes ]; then
  KWIB_INSIDE_TEST_KEYRING=yes exec dbus-run-session -- "$0" "$@"
fi
home=$(mktemp -d)
trap 'kill "$keyring_pid" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# --unlock creates the login keyring with this password and makes it the default collection.
printf 'kwib-test-keyring' | gnome-keyring-daemon --unlock --components=secrets --foreground \
  >"$home/keyring.log" 2>&1 &
keyring_pid=$!
# The daemon owns org.freedesktop.secrets once it is ready.
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true'; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then
    echo "gnome-keyring-daemon did not start:" >&2
    cat "$home/keyring.log" >&2
    exit 1
  fi
  sleep 0.1
done
status=0
"$@" || status=$?
exit "$status"
