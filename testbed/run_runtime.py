#!/usr/bin/env python3
"""The private runtime folder of scripts/run (its XDG_RUNTIME_DIR) between
two starts of the program.

A runtime folder lasts one session, except the tunnel provider's: the
provider outlives the program, as a tunnel outlives its window, and keeps its
pid file (locked while it lives), control socket and figures in
RUNTIME/quenvex. The next start of the program follows it there, so that
folder stays while a provider holds its pid file; without it, a new start
would see no tunnel and Connect would start a second provider.

  run_runtime.py folder CHECKOUT
      prints the runtime folder of the checkout: a short path of its own
      (quenvex-run-<uid>-<hash of the checkout's path>, in the user's
      runtime folder when that path is short, else in /tmp), as the bus,
      the keyring and the provider listen there on Unix sockets, whose
      paths hold at most 107 bytes: a checkout may lie at any depth.
  run_runtime.py prepare RUNTIME
      makes RUNTIME (mode 0700) or empties it for a new session, but keeps
      RUNTIME/quenvex while a provider runs there.
  run_runtime.py reset RUNTIME
      stops the provider that runs there (SIGTERM, then SIGKILL after 5 s),
      then removes RUNTIME. The provider is signalled only when the process
      holding the write lock on its pid file is the pid written there, was
      started with that pid file and runs the configured provider program
      (QUENVEX_TUNNEL_PROVIDER, as the program reads it), and only through a
      handle on that very process; any other holder of a lock is never
      signalled, and the folder is then kept. What was done is said once it
      is done.

Both refuse a RUNTIME that is a symbolic link: they would act on its target.
prepare refuses one that is not a folder of this user closed to others.
"""
import dataclasses
import fcntl
import hashlib
import os
import pathlib
import shutil
import stat
import struct
import sys
import time
import typing

import own_process
import proc_stat

PROVIDER_FOLDER = "quenvex"
PID_FILE = "provider.pid"
PID_FILE_OPTION = "--pid-file"
PROVIDER_SETTING = "QUENVEX_TUNNEL_PROVIDER"
DEFAULT_PROVIDER = "/usr/libexec/quenvex/quenvex-tunnel-provider"
# How the kernel names a program file removed (or replaced, as a rebuild does) since it started.
DELETED_SUFFIX = " (deleted)"
STOP_GRACE_S = 5.0
KILL_WAIT_S = 5.0
# A provider takes its lock a moment before it writes its pid under it.
IDENTIFY_WAIT_S = 1.0
IDENTIFY_POLL_S = 0.05

FOLDER_NAME = "quenvex-run-{uid}-{digest}"
# What the folder's path may take of a socket path's 107 bytes; the longest
# name inside is the provider's (quenvex/provider.sock).
FOLDER_MAX_CHARS = 64
SHARED_TEMPORARY = "/tmp"

# struct flock on Linux: l_type, l_whence (short), l_start, l_len (off_t), l_pid (pid_t).
FLOCK = "hhqqi4x"


@dataclasses.dataclass(frozen=True)
class Lock:
    pid: int      # the holder as this process sees it; 0 or less when not visible
    write: bool   # a write lock, as the provider holds; else a read lock


@dataclasses.dataclass
class Holder:
    pid: int
    # None: not surely the provider, or not ours: never signalled
    handle: typing.Optional[own_process.OwnProcess] = None
    foreign: bool = False  # the provider, as far as can be seen, but another user's


def open_pid_file(runtime: pathlib.Path) -> typing.Optional[int]:
    try:
        return os.open(runtime / PROVIDER_FOLDER / PID_FILE, os.O_RDONLY | os.O_CLOEXEC)
    except (FileNotFoundError, NotADirectoryError):
        return None


def lock_on(fd: int) -> typing.Optional[Lock]:
    """A lock some process holds on the file, or None (a lock ends with its holder)."""
    probe = struct.pack(FLOCK, fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
    kind, _, _, _, pid = struct.unpack(FLOCK, fcntl.fcntl(fd, fcntl.F_GETLK, probe))
    return None if kind == fcntl.F_UNLCK else Lock(pid=pid, write=kind == fcntl.F_WRLCK)


def locked(runtime: pathlib.Path) -> bool:
    fd = open_pid_file(runtime)
    if fd is None:
        return False
    try:
        return lock_on(fd) is not None
    finally:
        os.close(fd)


def written_pid(fd: int) -> typing.Optional[int]:
    text = os.pread(fd, 32, 0).strip()
    return int(text) if text.isdigit() else None


def started_with_pid_file(pid: int, pid_file: os.stat_result) -> bool:
    """Whether the process was started naming this pid file, as the program
    starts the provider (a relative path is the process's own)."""
    try:
        arguments = proc_stat.command_line(pid).split(b"\0")
        named = arguments[arguments.index(PID_FILE_OPTION.encode()) + 1]
        return os.path.samestat(os.stat(os.path.join(f"/proc/{pid}/cwd".encode(), named)), pid_file)
    except (OSError, ValueError, IndexError):
        return False


def configured_provider() -> str:
    return os.environ.get(PROVIDER_SETTING) or DEFAULT_PROVIDER


def runs_program(pid: int, program: str) -> bool:
    """Whether the process runs `program`: the file there now, or the one
    that was there when it started and has been replaced since."""
    executable = f"/proc/{pid}/exe"
    try:
        if os.readlink(executable) == os.path.realpath(program) + DELETED_SUFFIX:
            return True
        return os.path.samestat(os.stat(executable), os.stat(program))
    except OSError:
        return False


def may_signal(handle: own_process.OwnProcess) -> bool:
    """Whether this process may signal the handle's (signal 0 sends nothing)."""
    try:
        handle.signal(0)
    except PermissionError:
        return False
    return True


def identify(fd: int, lock: Lock) -> Holder:
    """The lock's holder, with a handle on it when it is surely the provider
    and this process may signal it.

    The checks are made on the handle's process (own_process.take). Another
    user's process does not show its program and may not be signalled
    anyway: it is only named."""
    if not lock.write:
        return Holder(pid=lock.pid)
    handle = own_process.take(lock.pid, is_it=lambda pid: lock_on(fd) == lock and written_pid(fd) == pid
                              and started_with_pid_file(pid, os.fstat(fd)))
    if handle is None:
        return Holder(pid=lock.pid)
    if not may_signal(handle):
        handle.close()
        return Holder(pid=lock.pid, foreign=True)
    if runs_program(lock.pid, configured_provider()) and not handle.ended():
        return Holder(pid=lock.pid, handle=handle)
    handle.close()
    return Holder(pid=lock.pid)


def lock_holder(runtime: pathlib.Path) -> typing.Optional[Holder]:
    """The holder of a lock on the provider's pid file, or None when none holds one."""
    fd = open_pid_file(runtime)
    if fd is None:
        return None
    try:
        deadline = time.monotonic() + IDENTIFY_WAIT_S
        while True:
            lock = lock_on(fd)
            if lock is None:
                return None
            holder = identify(fd, lock)
            if holder.handle is not None or holder.foreign or time.monotonic() > deadline:
                return holder
            time.sleep(IDENTIFY_POLL_S)
    finally:
        os.close(fd)


def say_foreign(pid: int) -> None:
    print(f"[quenvex] the tunnel provider (pid {pid}) is another user's: it is not stopped "
          "and its runtime folder is kept", file=sys.stderr)


# What is said of each way a provider that still ran ended (nothing when
# it ended before any signal of this reached it).
ENDED_AS = {own_process.Ending.TERMINATED: "stopped",
            own_process.Ending.KILLED: f"killed ({STOP_GRACE_S:g} s after SIGTERM)"}


def signal_until_ended(holder: Holder) -> bool:
    """SIGTERM, then SIGKILL; says how it ended once it has."""
    ending = holder.handle.stop(STOP_GRACE_S, KILL_WAIT_S)
    if ending == own_process.Ending.NOT_PERMITTED:
        say_foreign(holder.pid)
        return False
    if ending == own_process.Ending.STILL_RUNS:
        print(f"[quenvex] the tunnel provider (pid {holder.pid}) did not end on SIGKILL; "
              "its runtime folder is kept", file=sys.stderr)
        return False
    if ending in ENDED_AS:
        print(f"[quenvex] the tunnel provider that still ran (pid {holder.pid}) is {ENDED_AS[ending]}", flush=True)
    return True


def stop_provider(runtime: pathlib.Path) -> bool:
    """Stops the provider of RUNTIME, if one runs; False (said why) when it may still run."""
    holder = lock_holder(runtime)
    if holder is None:
        return True
    if holder.foreign:
        say_foreign(holder.pid)
        return False
    if holder.handle is None:
        print(f"[quenvex] the tunnel provider's pid file is held by pid {holder.pid}, which is not surely "
              "the provider: nothing is stopped and its runtime folder is kept", file=sys.stderr)
        return False
    with holder.handle:
        return signal_until_ended(holder)


def is_private(info: os.stat_result) -> bool:
    return stat.S_ISDIR(info.st_mode) and info.st_uid == os.getuid() and info.st_mode & 0o077 == 0


def folder_for(checkout: str) -> pathlib.Path:
    """The checkout's runtime folder: one of its own, named after its path."""
    digest = hashlib.sha256(os.fsencode(os.path.realpath(checkout))).hexdigest()[:16]
    name = FOLDER_NAME.format(uid=os.getuid(), digest=digest)
    user = os.environ.get("XDG_RUNTIME_DIR", "")
    if user.startswith("/") and len(os.path.join(user, name)) <= FOLDER_MAX_CHARS:
        try:
            if is_private(os.stat(user)):
                return pathlib.Path(user) / name
        except OSError:
            pass
    return pathlib.Path(SHARED_TEMPORARY) / name


def private_folder(runtime: pathlib.Path) -> bool:
    """Whether RUNTIME is a folder of this user closed to others, made so
    when missing (it may lie in a folder all users share); said why not."""
    try:
        os.mkdir(runtime, 0o700)
    except FileExistsError:
        pass
    info = os.lstat(runtime)
    if stat.S_ISLNK(info.st_mode):
        refuse_link(runtime)
        return False
    if not is_private(info):
        print(f"[quenvex] the runtime folder {runtime} is not a folder of this user closed to others "
              f"(mode 0700): it is left as it is", file=sys.stderr)
        return False
    return True


def prepare(runtime: pathlib.Path) -> int:
    if not private_folder(runtime):
        return 1
    keeps_provider = locked(runtime)
    if keeps_provider:
        print("[quenvex] the tunnel provider still runs: its runtime folder is kept", flush=True)
    for entry in runtime.iterdir():
        if keeps_provider and entry.name == PROVIDER_FOLDER:
            continue
        if entry.is_dir() and not entry.is_symlink():
            shutil.rmtree(entry, ignore_errors=True)
        else:
            entry.unlink(missing_ok=True)
    return 0


def reset(runtime: pathlib.Path) -> int:
    if not stop_provider(runtime):
        return 1
    shutil.rmtree(runtime, ignore_errors=True)
    return 0


def refuse_link(runtime: pathlib.Path) -> bool:
    if not runtime.is_symlink():
        return False
    print(f"[quenvex] the runtime folder {runtime} is a symbolic link: it is left as it is "
          "(remove the link to start afresh)", file=sys.stderr)
    return True


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "folder":
        print(folder_for(sys.argv[2]))
        sys.exit(0)
    if len(sys.argv) == 3 and sys.argv[1] in ("prepare", "reset"):
        action = prepare if sys.argv[1] == "prepare" else reset
        folder = pathlib.Path(sys.argv[2])
        sys.exit(1 if refuse_link(folder) else action(folder))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
