#!/bin/sh
# Runs a test program on a D-Bus session of its own, with a throwaway
# gnome-keyring as the Secret Service. HOME and the XDG folders point into a
# folder of this run inside <home> (in the build tree), so no real keyring is
# touched and two runs of one test never share one; it goes when the program
# passed, and stays for a look when it failed.
#   in_keyring_session.sh <home> <program> [arguments...]
set -eu
home=$1/run-$$
shift
rm -rf "$home"
mkdir -p "$home/data" "$home/config" "$home/cache"
# The keyring's control socket lives here: short path, owner only.
runtime=$(mktemp -d)
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$runtime"
# No desktop: qtkeychain would prefer KWallet under KDE, and no prompt may open.
unset DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION \
  KDE_SESSION_VERSION GNOME_DESKTOP_SESSION_ID
status=0
# gnome-keyring keeps a login keyring with an empty password locked: give it one.
dbus-run-session -- sh -c '
  printf %s quenvex-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' keyring "$@" || status=$?
# A tunnel provider outlives the program that started it, as a VPN stays up
# when its window closes; this session's one ends with the session.
pid_file=$runtime/quenvex/provider.pid
if [ -f "$pid_file" ]; then
  pid=$(cat "$pid_file")
  case $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") in
    *"$runtime"*) kill "$pid" 2>/dev/null || true ;;
  esac
fi
rm -rf "$runtime"
if [ "$status" -eq 0 ]; then rm -rf "$home"; fi
exit "$status"
