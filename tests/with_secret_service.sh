#!/bin/sh
# Runs a test against a secret service of its own, or against none.
#   with_secret_service.sh up   TEST [ARGS...]: a private D-Bus session with an unlocked
#                                             gnome-keyring (its files under the test's HOME)
#   with_secret_service.sh none TEST [ARGS...]: a session bus address nothing answers on
# The test reads KASSA_SECRET_SERVICE to know which of the two it runs against.
set -eu
mode=$1
shift
case "$mode" in
up)
    exec dbus-run-session -- sh -c '
        printf pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
        KASSA_SECRET_SERVICE=up exec "$@"' sh "$@"
    ;;
none)
    DBUS_SESSION_BUS_ADDRESS="unix:path=${HOME:-/tmp}/no-such-bus" KASSA_SECRET_SERVICE=none exec "$@"
    ;;
*)
    echo "with_secret_service.sh: the first argument is up or none" >&2
    exit 2
    ;;
esac
