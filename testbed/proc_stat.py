"""The one reader of /proc/<pid>/stat (and cmdline) for the testbed's scripts.

The command name sits in parentheses and may itself hold spaces or ')':
the fields that follow start after the last ')'.
"""
import dataclasses
import pathlib
import typing


@dataclasses.dataclass(frozen=True)
class ProcStat:
    name: str         # the command name (at most 15 characters)
    state: str        # "R", "S", "Z", ...
    parent: int       # the parent's pid
    start_ticks: int  # start time after boot, in clock ticks: with the pid, names one process

    @property
    def ended(self) -> bool:
        """Whether it has ended (an ended child may linger unreaped as a
        zombie: it runs no more)."""
        return self.state in ("Z", "X")


def read(pid: int) -> typing.Optional[ProcStat]:
    """The process's stat line, or None when it has gone (or is unreadable)."""
    try:
        line = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except (OSError, ValueError):
        return None
    open_at, close_at = line.find("("), line.rfind(")")
    if open_at < 0 or close_at < open_at:
        return None
    fields = line[close_at + 2:].split()
    if len(fields) < 20:
        return None
    try:
        return ProcStat(name=line[open_at + 1:close_at], state=fields[0],
                        parent=int(fields[1]), start_ticks=int(fields[19]))
    except ValueError:
        return None


def command_line(pid: int) -> bytes:
    """The process's arguments, each ended by a NUL; empty when it has gone."""
    try:
        return pathlib.Path(f"/proc/{pid}/cmdline").read_bytes()
    except OSError:
        return b""
