#!/bin/sh
# Runs a test program on a D-Bus session of its own, with a throwaway
# gnome-keyring as the Secret Service. HOME and the XDG folders point into a
# fresh folder of this start inside <homes> (under ctest, this run's folder of
# it, RUN/<name of homes>), so no real keyring is touched and no two starts
# share a home, whichever pid namespace they run in; it goes when the program
# passed, and stays for a look when it failed.
#   in_keyring_session.sh <homes> <program> [arguments...]
set -eu
testbed=$(CDPATH= cd -- "$(dirname -- "$0")/../../../testbed" && pwd)
homes=$1
shift
if [ -n "${QUENVEX_TEST_RUN_DIR:-}" ]; then homes=$QUENVEX_TEST_RUN_DIR/${homes##*/}; fi
mkdir -p "$homes"
home=$(mktemp -d "$homes/home-XXXXXX")
mkdir "$home/data" "$home/config" "$home/cache"
# The keyring's control socket and the bus's socket live here: short path,
# owner only, in the temporary folder (under ctest, the run's own).
runtime=$(mktemp -d)
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$runtime"
# No desktop: qtkeychain would prefer KWallet under KDE, and no prompt may open.
unset DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION \
  KDE_SESSION_VERSION GNOME_DESKTOP_SESSION_ID

# Every process of this session carries its runtime folder in the
# environment it started with: the program, the bus, the keyring, and the
# tunnel providers, which run in sessions of their own and outlive the
# program that started them, as a VPN stays up when its window closes. The
# testbed's one stop finds and ends them (SIGTERM, then SIGKILL); it runs
# without that folder in its environment, so it is none of them.
# The build's interpreter (QUENVEX_PYTHON3), else the one scripts/deps installs.
python=${QUENVEX_PYTHON3:-/usr/bin/python3}
[ -x "$python" ] || python=python3
stop_session_processes() {
  env -u XDG_RUNTIME_DIR "$python" "$testbed/run_sweep.py" stop "XDG_RUNTIME_DIR=$runtime" >/dev/null || true
}

# The testbed's scripted provider ends with this script even when nothing is
# left to stop it (the script and its program killed with their group).
export QUENVEX_FAKE_END_WITH_PID=$$

session=
# Ended by a signal (Ctrl-C, ctest's timeout, a closed terminal): the whole
# session goes (dbus-run-session alone stopped would leave its bus and its
# program running), with whatever it started while it went.
end_by_signal() {
  trap '' INT TERM HUP
  stop_session_processes
  if [ -n "$session" ]; then wait "$session" 2>/dev/null || true; fi
  stop_session_processes
  rm -rf "$runtime"
  exit "$1"
}
trap 'end_by_signal 130' INT
trap 'end_by_signal 143' TERM
trap 'end_by_signal 129' HUP

# The session bus as the desktop's, but listening in the runtime folder: the
# standard one listens in /tmp, where a killed session would leave its socket.
cat > "$runtime/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$runtime/bus</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

status=0
# gnome-keyring keeps a login keyring with an empty password locked: give it
# one. In the background, so that a signal is seen while the program runs.
dbus-run-session --config-file="$runtime/session-bus.conf" -- sh -c '
  printf %s quenvex-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' keyring "$@" &
session=$!
wait "$session" || status=$?
session=
stop_session_processes
rm -rf "$runtime"
if [ "$status" -eq 0 ]; then rm -rf "$home"; fi
exit "$status"
