#!/usr/bin/env python3
"""The private runtime folder of scripts/run (its XDG_RUNTIME_DIR) between
two starts of the program.

A runtime folder lasts one session, except the tunnel provider's: the
provider outlives the program, as a tunnel outlives its window, and keeps its
pid file (locked while it lives), control socket and figures in
RUNTIME/quenvex. The next start of the program follows it there, so that
folder stays while a provider holds its pid file; without it, a new start
would see no tunnel and Connect would start a second provider.

  run_runtime.py prepare RUNTIME
      empties RUNTIME for a new session, but keeps RUNTIME/quenvex while a
      provider runs there.
  run_runtime.py reset RUNTIME
      stops the provider that runs there (by the pid holding its pid file:
      SIGTERM, then SIGKILL after 5 s), then removes RUNTIME.
"""
import errno
import fcntl
import os
import pathlib
import shutil
import signal
import struct
import sys
import time

PROVIDER_FOLDER = "quenvex"
STOP_GRACE_S = 5.0
KILL_WAIT_S = 5.0

# struct flock on Linux: l_type, l_whence (short), l_start, l_len (off_t), l_pid (pid_t).
FLOCK = "hhqqi4x"


def provider_pid(runtime: pathlib.Path):
    """The pid of the process holding the write lock on the provider's pid
    file, or None when none does (the lock ends with its holder)."""
    try:
        fd = os.open(runtime / PROVIDER_FOLDER / "provider.pid", os.O_RDONLY | os.O_CLOEXEC)
    except FileNotFoundError:
        return None
    try:
        probe = struct.pack(FLOCK, fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
        kind, _, _, _, pid = struct.unpack(FLOCK, fcntl.fcntl(fd, fcntl.F_GETLK, probe))
    finally:
        os.close(fd)
    return pid if kind != fcntl.F_UNLCK and pid > 0 else None


def alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except OSError as error:
        return error.errno == errno.EPERM
    # An ended child of another process may linger unreaped: it runs no more.
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return False
    return stat[stat.rfind(")") + 2:][:1] != "Z"


def wait_for_end(pid: int, limit_s: float) -> bool:
    deadline = time.monotonic() + limit_s
    while alive(pid):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def stop_provider(runtime: pathlib.Path) -> bool:
    """Stops the provider of RUNTIME, if one runs; False when it would not end."""
    pid = provider_pid(runtime)
    if pid is None:
        return True
    print(f"[quenvex] stopping the tunnel provider that still runs (pid {pid})", flush=True)
    for sign, limit_s in ((signal.SIGTERM, STOP_GRACE_S), (signal.SIGKILL, KILL_WAIT_S)):
        try:
            os.kill(pid, sign)
        except ProcessLookupError:
            return True
        if wait_for_end(pid, limit_s):
            return True
    return False


def prepare(runtime: pathlib.Path) -> int:
    if provider_pid(runtime) is None:
        shutil.rmtree(runtime, ignore_errors=True)
        return 0
    print("[quenvex] the tunnel provider still runs: its runtime folder is kept", flush=True)
    for entry in runtime.iterdir():
        if entry.name == PROVIDER_FOLDER:
            continue
        if entry.is_dir() and not entry.is_symlink():
            shutil.rmtree(entry, ignore_errors=True)
        else:
            entry.unlink(missing_ok=True)
    return 0


def reset(runtime: pathlib.Path) -> int:
    if not stop_provider(runtime):
        print("[quenvex] the tunnel provider did not end; its runtime folder is kept", file=sys.stderr)
        return 1
    shutil.rmtree(runtime, ignore_errors=True)
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] in ("prepare", "reset"):
        action = prepare if sys.argv[1] == "prepare" else reset
        sys.exit(action(pathlib.Path(sys.argv[2])))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
