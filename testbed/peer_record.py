"""A peer's pid file (DIR/<name>.pid): its pid and its start time, so that a
stop never hits a process that took the pid over after the peer ended, and
the command line must name the peer too.

    <pid> <start ticks>

A file holding the pid alone (written before start times were kept) is
still read; only the command line then vouches for the process.
"""
import os
import pathlib
import signal
import time
import typing

import proc_stat

TERM_GRACE_S = 5.0
KILL_WAIT_S = 5.0


class Record(typing.NamedTuple):
    pid: int
    start_ticks: typing.Optional[int]


def write(pid_file: pathlib.Path, pid: int) -> None:
    stat = proc_stat.read(pid)
    ticks = f" {stat.start_ticks}" if stat else ""
    pid_file.write_text(f"{pid}{ticks}\n")


def read(pid_file: pathlib.Path) -> typing.Optional[Record]:
    try:
        fields = pid_file.read_text().split()
        return Record(int(fields[0]), int(fields[1]) if len(fields) > 1 else None)
    except (OSError, ValueError, IndexError):
        return None


def is_peer(record: Record, program: str) -> bool:
    """Whether the recorded process still runs, is the one that was started
    (same start time) and its command line names `program`."""
    stat = proc_stat.read(record.pid)
    if stat is None or stat.ended:
        return False
    if record.start_ticks is not None and stat.start_ticks != record.start_ticks:
        return False
    return program.encode() in proc_stat.command_line(record.pid)


def _ended(record: Record, program: str, within_s: float) -> bool:
    deadline = time.monotonic() + within_s
    while True:
        try:
            os.waitpid(record.pid, os.WNOHANG)  # reaps it when it is our own child
        except ChildProcessError:
            pass
        if not is_peer(record, program):
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)


def stop(pid_file: pathlib.Path, program: str) -> None:
    """Stops the peer recorded in `pid_file` (SIGTERM, then SIGKILL), if it is
    still that peer, and forgets the record."""
    record = read(pid_file)
    pid_file.unlink(missing_ok=True)
    if record is None:
        return
    for sign, within_s in ((signal.SIGTERM, TERM_GRACE_S), (signal.SIGKILL, KILL_WAIT_S)):
        if not is_peer(record, program):
            return
        try:
            os.kill(record.pid, sign)
        except ProcessLookupError:
            return
        if _ended(record, program, within_s):
            return


def stop_all(folder: pathlib.Path) -> typing.List[str]:
    """Stops every peer recorded one level below `folder` (FOLDER/<fixture>/<name>.pid,
    the program being <name>); the names of the records it went through."""
    stopped = []
    for pid_file in sorted(folder.glob("*/*.pid")):
        stop(pid_file, pid_file.stem)
        stopped.append(f"{pid_file.parent.name}/{pid_file.stem}")
    return stopped
