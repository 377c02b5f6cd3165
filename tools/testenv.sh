#!/bin/sh
# testenv.sh <folder> <command...>: runs one test process in folders of its own, made fresh for
# this run: HOME, the XDG folders (settings, data, cache, runtime) and the temporary folder all
# live in <folder>, which is emptied first. No two tests then share a settings file, a stored
# state, a kit or a connector folder, and no test reads what an earlier run left. Qt's accessibility
# bridge finds no D-Bus session bus at once (an address where none listens) instead of starting one.
# With DUD_TEST_TIMES naming a file (and /usr/bin/time installed), the process's wall and processor
# times (its children's included) are appended there as "<folder name> <wall s> <user s> <system s>":
# what a test's LOAD is read from (cmake/DudTesting.cmake).
set -eu
root=$1
shift
case "$root" in
    */testhome/*) ;;
    *) echo "testenv.sh: refusing to empty '$root' (not under a testhome folder)" >&2; exit 2 ;;
esac
rm -rf "$root"
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/run" "$root/tmp"
chmod 700 "$root/run"
HOME=$root/home
XDG_CONFIG_HOME=$root/config
XDG_DATA_HOME=$root/data
XDG_CACHE_HOME=$root/cache
XDG_RUNTIME_DIR=$root/run
TMPDIR=$root/tmp
DBUS_SESSION_BUS_ADDRESS=unix:path=$root/run/no-session-bus
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR TMPDIR DBUS_SESSION_BUS_ADDRESS
if [ -n "${DUD_TEST_TIMES:-}" ] && [ -x /usr/bin/time ]; then
    exec /usr/bin/time -a -o "$DUD_TEST_TIMES" -f "${root##*/} %e %U %S" "$@"
fi
exec "$@"
