"""A handle on one process that is surely the one meant, and its stop.

A pid alone may pass to another process once its own has ended, between a
check and a signal. So a handle (a pid file descriptor) is taken first,
then the process is checked (its start time, and whatever the caller asks),
then seen alive through the handle: the pid cannot have passed to another
process meanwhile, so the checks were about the handle's process, and every
signal and wait after that goes through the handle.

    handle = own_process.take(pid, start_ticks, lambda pid: ...)
    if handle:
        with handle:
            ending = handle.stop()   # SIGTERM, then SIGKILL
"""
import enum
import os
import select
import signal
import time
import typing

import proc_stat

TERM_GRACE_S = 5.0
KILL_WAIT_S = 5.0


class Ending(enum.Enum):
    ENDED = "ended"                  # before any signal reached it
    TERMINATED = "ended on SIGTERM"
    KILLED = "killed"                # SIGKILL, once SIGTERM's grace had passed
    NOT_PERMITTED = "not permitted"  # another user's: never signalled
    STILL_RUNS = "still runs"        # not even SIGKILL ended it in time


class OwnProcess:
    def __init__(self, pid: int, pidfd: int):
        self.pid, self.pidfd = pid, pidfd

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self) -> None:
        if self.pidfd >= 0:
            os.close(self.pidfd)
            self.pidfd = -1

    def wait(self, limit_s: float) -> bool:
        """Whether it ends within `limit_s` (a pid file descriptor turns
        readable once its process has ended, reaped or not)."""
        poller = select.poll()
        poller.register(self.pidfd, select.POLLIN)
        return bool(poller.poll(max(0, int(limit_s * 1000))))

    def ended(self) -> bool:
        return self.wait(0)

    def signal(self, sign: int) -> bool:
        """Sends `sign`; False when the process has ended already. Raises
        PermissionError when it is another user's."""
        try:
            signal.pidfd_send_signal(self.pidfd, sign)
            return True
        except ProcessLookupError:
            return False

    def stop(self, grace_s: float = TERM_GRACE_S, kill_wait_s: float = KILL_WAIT_S) -> Ending:
        """SIGTERM, then SIGKILL once `grace_s` has passed."""
        return stop_all([self], grace_s, kill_wait_s)[0]


def take(pid: int, start_ticks: typing.Optional[int] = None,
         is_it: typing.Callable[[int], bool] = lambda pid: True) -> typing.Optional[OwnProcess]:
    """A handle on the live process `pid` when it started at `start_ticks`
    (when given) and `is_it(pid)` holds; else None."""
    if pid <= 0 or pid == os.getpid():
        return None
    try:
        handle = OwnProcess(pid, os.pidfd_open(pid))
    except OSError:
        return None
    stat = proc_stat.read(pid)
    if (stat is not None and not stat.ended and start_ticks in (None, stat.start_ticks)
            and is_it(pid) and not handle.ended()):
        return handle
    handle.close()
    return None


def _signal_all(handles, sign: int, ended_before: Ending, endings: dict) -> None:
    for handle in handles:
        if handle in endings:
            continue
        try:
            if not handle.signal(sign):
                endings[handle] = ended_before
        except PermissionError:
            endings[handle] = Ending.NOT_PERMITTED


def _wait_all(handles, limit_s: float, ended: Ending, endings: dict) -> None:
    deadline = time.monotonic() + limit_s
    for handle in handles:
        if handle not in endings and handle.wait(deadline - time.monotonic()):
            endings[handle] = ended


def stop_all(handles: typing.Sequence[OwnProcess], grace_s: float = TERM_GRACE_S,
             kill_wait_s: float = KILL_WAIT_S) -> typing.List[Ending]:
    """Stops them all at once: SIGTERM to each, SIGKILL to those still
    running after `grace_s`; how each ended, in their order. One that ends
    between its SIGTERM's grace and its SIGKILL ended on SIGTERM."""
    endings: dict = {}
    rounds = ((signal.SIGTERM, grace_s, Ending.ENDED, Ending.TERMINATED),
              (signal.SIGKILL, kill_wait_s, Ending.TERMINATED, Ending.KILLED))
    for sign, limit_s, ended_before, ended in rounds:
        _signal_all(handles, sign, ended_before, endings)
        _wait_all(handles, limit_s, ended, endings)
    return [endings.get(handle, Ending.STILL_RUNS) for handle in handles]
