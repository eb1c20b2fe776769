#!/bin/sh
# Runs a command inside a private D-Bus session with a freshly unlocked gnome-keyring whose files
# live in a temporary folder, so tests never see or touch the user's own keyring. Works as root
# and without a display.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$tmp/data" "$tmp/cache" "$tmp/run"
chmod 700 "$tmp/run"
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run"
status=0
dbus-run-session -- sh -c '
  printf %s test-keyring-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' sh "$@" || status=$?
exit "$status"
