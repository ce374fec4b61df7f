"""A peer's pid file (DIR/<name>.pid): its pid and its start time, so that a
stop never hits a process that took the pid over after the peer ended, and
the command line must name the peer too.

    <pid> <start ticks>

Anything else (a pid alone, as files written before start times were kept
held) names no peer: without its start time a pid vouches for nothing.
"""
import pathlib
import typing

import own_process
import proc_stat
import whole_file


class Record(typing.NamedTuple):
    pid: int
    start_ticks: int


def write(pid_file: pathlib.Path, pid: int) -> None:
    stat = proc_stat.read(pid)
    if stat is None:
        return  # ended and reaped already: nothing to stop later
    whole_file.write(pid_file, f"{pid} {stat.start_ticks}\n")


def read(pid_file: pathlib.Path) -> typing.Optional[Record]:
    try:
        pid, start_ticks = (int(field) for field in pid_file.read_text().split())
        return Record(pid, start_ticks)
    except (OSError, ValueError):
        return None


def take(pid_file: pathlib.Path, program: str) -> typing.Optional[own_process.OwnProcess]:
    """A handle on the peer recorded in `pid_file` while it is still that
    peer: the same start time, and its command line names `program`."""
    record = read(pid_file)
    if record is None:
        return None
    return own_process.take(record.pid, record.start_ticks,
                            lambda pid: program.encode() in proc_stat.command_line(pid))


def stop(pid_file: pathlib.Path, program: str) -> None:
    """Stops the peer recorded in `pid_file` (SIGTERM, then SIGKILL), if it is
    still that peer, and forgets the record."""
    handle = take(pid_file, program)
    pid_file.unlink(missing_ok=True)
    if handle is not None:
        with handle:
            handle.stop()


def recorded(folder: pathlib.Path) -> typing.List[typing.Tuple[str, pathlib.Path]]:
    """The peers recorded one level below `folder` (FOLDER/<fixture>/<name>.pid,
    the program being <name>), as ("<fixture>/<name>", pid file)."""
    return [(f"{pid_file.parent.name}/{pid_file.stem}", pid_file)
            for pid_file in sorted(folder.glob("*/*.pid")) if not pid_file.is_symlink()]
