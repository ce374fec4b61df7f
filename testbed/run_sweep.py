"""Finding and stopping every process of one test run.

Every process a run starts, however late and however deep, inherits the
run's marks in its environment from the ctest that owns the run:
QUENVEX_TEST_RUN_MARK and TMPDIR, both naming the run's temporary folder
(/proc/PID/environ is the environment a process started with). Only that
ctest sets them, and `begin` records the mark with the owner (RUN/owner),
so a run is swept by its mark even once its temporary folder has gone.
QUENVEX_TEST_RUN_DIR is no mark: it may have been given to the ctest, and
then the commands its caller runs, also after the run, carry it too. A
sweep stops every process that carries a mark and started no earlier than
the owner, and every peer the run recorded (a peer that drops its
privileges or its environment is still recorded). Sweeps go on until a few
in a row find nothing, so a process that was starting others as the first
sweep went is stopped with what it started.

    run_sweep.py stop ENTRY    stops every process whose environment holds
                               ENTRY (NAME=VALUE), the same way
"""
import dataclasses
import json
import os
import pathlib
import sys
import time
import typing

import own_process
import peer_record
import proc_stat

MARK_VARIABLE = "QUENVEX_TEST_RUN_MARK"
QUIET_SWEEPS = 3
SWEEP_PAUSE_S = 0.1
TERM_GRACE_S = 2.0
KILL_WAIT_S = 1.0
SWEEPING_LIMIT_S = 7.0


@dataclasses.dataclass(frozen=True)
class Owner:
    """The process a run ends with (ctest), as the run's folder records it."""
    pid: int
    start_ticks: int
    pid_namespace: str
    ancestors: typing.Tuple[typing.Tuple[int, int], ...] = ()  # (pid, start ticks): never swept
    mark: str = ""  # the run's temporary folder, as the run's processes carry it

    def marks(self) -> typing.List[bytes]:
        """The environment entries that mark a process of the run."""
        if not self.mark:
            return []
        return [f"{MARK_VARIABLE}={self.mark}".encode(), f"TMPDIR={self.mark}".encode()]

    def to_json(self) -> str:
        return json.dumps(dataclasses.asdict(self))

    @staticmethod
    def from_json(text: str) -> "Owner":
        fields = json.loads(text)
        fields["ancestors"] = tuple(tuple(pair) for pair in fields.get("ancestors", ()))
        return Owner(**fields)


def pid_namespace(pid="self") -> str:
    try:
        return os.readlink(f"/proc/{pid}/ns/pid")
    except OSError:
        return ""


def describe(pid: int) -> typing.Optional[Owner]:
    """`pid` as an owner: its start time, pid namespace and ancestors."""
    stat = proc_stat.read(pid)
    if stat is None or stat.ended:
        return None
    ancestors, parent = [], stat.parent
    while parent > 0:
        above = proc_stat.read(parent)
        if above is None:
            break
        ancestors.append((parent, above.start_ticks))
        parent = above.parent
    return Owner(pid, stat.start_ticks, pid_namespace(), tuple(ancestors))


def _innermost_pid(pid: int) -> typing.Optional[int]:
    try:
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("NSpid:"):
                return int(line.split()[-1])
    except (OSError, ValueError):
        pass
    return None


def _pids() -> typing.List[int]:
    return [int(entry.name) for entry in pathlib.Path("/proc").iterdir() if entry.name.isdigit()]


def owner_lives(owner: Owner) -> bool:
    """Whether the owner still runs. One of another pid namespace is looked
    for among the processes seen from here; when none of that namespace is
    seen, it counts as ended (the run's lock then says whether it goes on)."""
    if owner.pid_namespace == pid_namespace():
        candidates = [owner.pid]
    else:
        candidates = [pid for pid in _pids() if pid_namespace(pid) == owner.pid_namespace
                      and _innermost_pid(pid) == owner.pid]
    for pid in candidates:
        stat = proc_stat.read(pid)
        if stat is not None and not stat.ended and stat.start_ticks == owner.start_ticks:
            return True
    return False


def carries(pid: int, wanted: typing.Sequence[bytes]) -> bool:
    try:
        entries = pathlib.Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
    except OSError:
        return False
    return any(mark in entries for mark in wanted)


def carrying(wanted: typing.Sequence[bytes]) -> typing.List[int]:
    """The processes whose environment carries one of `wanted` (but this one)."""
    return [pid for pid in _pids() if pid != os.getpid() and carries(pid, wanted)]


Taken = typing.Dict[int, typing.Tuple[str, own_process.OwnProcess]]


def _take_carrying(wanted, is_it, taken: Taken) -> Taken:
    """Adds a handle on each process that carries one of `wanted` and passes
    `is_it` (checked on the handle's process)."""
    def of_them(pid: int) -> bool:
        return carries(pid, wanted) and is_it(pid)
    for pid in carrying(wanted):
        if pid in taken:
            continue
        handle = own_process.take(pid, None, of_them)
        if handle is not None:
            stat = proc_stat.read(pid)
            taken[pid] = (stat.name if stat else str(pid), handle)
    return taken


def _take_run(run: pathlib.Path, owner: typing.Optional[Owner]) -> Taken:
    taken = {}
    for name, pid_file in peer_record.recorded(run):
        handle = peer_record.take(pid_file, pid_file.stem)
        if handle is not None:
            taken[handle.pid] = (name, handle)
    if owner is None:
        return taken  # no mark recorded: the recorded peers alone are surely the run's

    def started_in_run(pid: int) -> bool:
        stat = proc_stat.read(pid)
        return (stat is not None and stat.start_ticks >= owner.start_ticks
                and (pid, stat.start_ticks) not in owner.ancestors)
    return _take_carrying(owner.marks(), started_in_run, taken)


def sweep(run: pathlib.Path, owner: typing.Optional[Owner]) -> typing.List[str]:
    """Stops every process of the run: its recorded peers and the processes
    carrying the mark its owner record names."""
    return _stop_until_quiet(lambda: _take_run(run, owner))


def stop_carrying(entry: bytes) -> typing.List[str]:
    """Stops every process whose environment holds `entry`."""
    return _stop_until_quiet(lambda: _take_carrying([entry], lambda pid: True, {}))


def _stop_until_quiet(take_all: typing.Callable[[], Taken]) -> typing.List[str]:
    """Stops what `take_all` finds until QUIET_SWEEPS sweeps in a row find
    none (or SWEEPING_LIMIT_S has passed); what it stopped, by name."""
    stopped, quiet = [], 0
    deadline = time.monotonic() + SWEEPING_LIMIT_S
    while quiet < QUIET_SWEEPS and time.monotonic() < deadline:
        taken = take_all()
        if not taken:
            quiet += 1
            time.sleep(SWEEP_PAUSE_S)
            continue
        quiet = 0
        handles = [handle for _, handle in taken.values()]
        grace_s = min(TERM_GRACE_S, max(0.0, deadline - time.monotonic() - KILL_WAIT_S))
        for (name, handle), ending in zip(taken.values(), own_process.stop_all(handles, grace_s, KILL_WAIT_S)):
            stopped.append(f"{name} (pid {handle.pid}): {ending.value}")
            handle.close()
    return stopped


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "stop" and "=" in sys.argv[2]:
        for line in stop_carrying(os.fsencode(sys.argv[2])):
            print(line, flush=True)
        sys.exit(0)
    print(__doc__, file=sys.stderr)
    sys.exit(2)
