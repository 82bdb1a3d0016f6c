#!/bin/sh
# Runs one command (a keyring test) inside a private D-Bus session whose Secret Service
# is a fresh gnome-keyring, unlocked with a throwaway password, under a throwaway HOME:
# the test never sees the developer's own session bus, keyring or settings, and no
# unlock prompt can appear on any display.
#   usage: with_keyring.sh COMMAND [ARG...]
set -eu

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ember-keyring-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
mkdir -m 700 "$scratch/run"

export HOME="$scratch"
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run"
export EMBER_PRIVATE_KEYRING=1  # the keyring tests refuse to run without it
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL DISPLAY WAYLAND_DISPLAY

# Inside the session: the daemon runs in the foreground as this shell's child, so it
# is stopped here by its own id (a daemonised one can outlive a short session). It
# creates the "login" collection (the default one) unlocked with the password on its
# input. The command starts only once the daemon owns org.freedesktop.secrets: a call
# before that would make D-Bus start a second, locked one. The command gets its
# arguments as positional parameters, never as text for the shell.
inner='
  printf %s ember-test-password |
    gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
  daemon=$!
  ready=no
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
         grep -q "boolean true"; then
      ready=yes
      break
    fi
    kill -0 "$daemon" 2>/dev/null || break
    sleep 0.1
  done
  status=0
  if [ "$ready" = yes ]; then
    "$@" || status=$?
  else
    echo "with_keyring.sh: gnome-keyring did not start its Secret Service" >&2
    status=1
  fi
  kill "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
  exit "$status"
'
status=0
dbus-run-session -- sh -c "$inner" with_keyring "$@" || status=$?
exit "$status"
