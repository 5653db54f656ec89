#!/bin/sh
# Runs a command against a private Secret Service: a session bus of its own
# and an unlocked keyring daemon, with HOME and the XDG folders in a temporary
# directory. The bus and the daemon end with the command.
set -eu
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
mkdir -p "$T/home" "$T/runtime"
chmod 700 "$T/runtime"
env HOME="$T/home" XDG_RUNTIME_DIR="$T/runtime" XDG_DATA_HOME="$T/home/.local/share" \
  dbus-run-session -- sh -c '
    eval "$(printf %s testpass | gnome-keyring-daemon --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL
    status=0
    "$@" || status=$?
    # The daemon would outlive the bus for a moment; stop it by its pid.
    if [ -n "${GNOME_KEYRING_CONTROL:-}" ] && [ -S "$GNOME_KEYRING_CONTROL/control" ]; then
      for p in $(pgrep -u "$(id -u)" -x gnome-keyring-d 2>/dev/null); do
        if tr "\0" "\n" < /proc/$p/environ 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"; then
          kill "$p" 2>/dev/null || true
        fi
      done
    fi
    exit $status' sh "$@"
