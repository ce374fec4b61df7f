#!/usr/bin/env python3
"""Which start of scripts/run owns the checkout's testbed, home, runtime
folder and provider: the one whose session holds the lock on
RUN/session.lock. A later start, while that session lasts, touches none of
them: it hands its links to the session's window and ends.

  run_session.py begin RUN_DIR SESSION_PID open|reset [ARGUMENTS...]
      says on stdout, in one line, what the start SESSION_PID is to do:
        "handed"  a window took the links among ARGUMENTS (the arguments
                  that are not options, as the program hands them over
                  itself): a window that answers on the program's
                  hand-over socket is asked first, whoever holds the lock;
        "refused" a window is open or another session runs, and this start
                  is a reset (said why on stderr), or the links could not
                  be handed over;
                  after either it ends once its stdin ends or SESSION_PID
                  has ended (the start reads the answer first);
        "first"   it holds the lock on RUN_DIR/session.lock now. Then it
                  reads on stdin, a line each:
                    "process PID"  a process of the session that the
                                   session's end stops (its bus, the tail
                                   of the fake API's log);
                    "window PID"   the session's program (the window),
                                   written just before the start runs it;
                                   answered "watching" once it watches that
                                   process ("not watching" when it cannot).
                  Once SESSION_PID and that program have both ended, however
                  they end, it stops the session: those processes and the
                  testbed's peers (run_peers.py stop RUN_DIR); a tunnel
                  provider still running is left, as the program leaves it.
                  Then it lets the lock go. This process stays for that,
                  ignoring the terminal's and a group's signals: a session
                  ending on Ctrl-C keeps its lock while it stops its peers,
                  and a window whose start was killed keeps the session
                  while it is open, and ends it when it closes.
      While another session is still starting, its window not yet open,
      this waits: for the window, then hands over, or for that session's
      end, then this start is the session.

The lock is the kernel's (flock): it ends with its holder, so no file left
behind by a session that ended can pass for one that runs. The window is
asked on the program's own hand-over socket, which answers only while a
window listens there.
"""
import os
import pathlib
import select
import signal
import socket
import subprocess
import sys
import typing

import file_lock
import own_process

HERE = pathlib.Path(__file__).resolve().parent
# The session's lock, in its run folder.
LOCK_NAME = "session.lock"
# How often a start waiting for another session's window looks again.
WAIT_POLL_S = 0.2
# As the program names its hand-over socket in the temporary folder.
HAND_OVER_NAME = "quenvex-{uid}"
# What the window takes in a line (a longer line ends the connection).
MAX_LINK_BYTES = 8192


def say(text: str) -> None:
    print(f"[quenvex] {text}", file=sys.stderr, flush=True)


def hand_over_socket(environment=os.environ) -> str:
    temporary = environment.get("TMPDIR") or "/tmp"
    return os.path.join(os.path.realpath(temporary), HAND_OVER_NAME.format(uid=os.getuid()))


def links(arguments) -> bytes:
    """The message the program sends: each argument that is not an option,
    a line of its own; empty ones, ones with a line break and over-long ones
    are left out."""
    lines = [os.fsencode(argument) for argument in arguments if argument and not argument.startswith("-")]
    return b"".join(line + b"\n" for line in lines
                    if b"\n" not in line and b"\r" not in line and len(line) <= MAX_LINK_BYTES)


def hand_over(message: bytes, path: str) -> typing.Optional[bool]:
    """True once the window listening at `path` took the message, False
    when its socket broke off, None when no window listens."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        try:
            connection.connect(path)
        except OSError:
            return None
        try:
            connection.sendall(message)
            connection.shutdown(socket.SHUT_WR)
        except OSError:
            return False
        return True


def watch_program(pid: bytes) -> typing.Optional[int]:
    """A pid descriptor of the program whose pid is `pid`. The start that
    wrote it waits for the answer before it runs the program in that very
    process, so the pid is surely that process's."""
    try:
        return os.pidfd_open(int(pid))
    except (ValueError, OSError):
        return None


class Announcements:
    """What the start says on this process's stdin, a line at a time: the
    session's processes, then its window (after which it says no more)."""

    def __init__(self, fd: int):
        self.fd, self.pending = fd, b""
        self.processes: typing.List[own_process.OwnProcess] = []
        self.window: typing.Optional[int] = None

    def read(self) -> bool:
        """Takes what has come; False once nothing more will."""
        chunk = os.read(self.fd, 4096)
        self.pending += chunk
        *lines, self.pending = self.pending.split(b"\n")
        for line in lines:
            kind, _, pid = line.partition(b" ")
            if kind == b"process":
                self.take_process(pid)
            elif kind == b"window":
                self.take_window(pid)
                return False  # one window a session
        return bool(chunk)

    def take_process(self, pid: bytes) -> None:
        handle = own_process.take(int(pid)) if pid.isdigit() else None
        if handle is not None:
            self.processes.append(handle)

    def take_window(self, pid: bytes) -> None:
        self.window = watch_program(pid)
        try:  # the start waits for this before it runs the program
            print("watching" if self.window is not None else "not watching", flush=True)
        except OSError:
            pass  # the start is gone; its program is watched all the same


def end_session(run: str, processes: typing.Sequence[own_process.OwnProcess]) -> None:
    """Stops what the session started, as its start stops it on a normal
    end: the processes it announced (the keyring ends with its bus, the
    log's filter with its tail) and the testbed's peers, by their pid files."""
    own_process.stop_all(processes)
    for handle in processes:
        handle.close()
    subprocess.run([sys.executable, str(HERE / "run_peers.py"), "stop", run],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def keep_until_ended(lock_fd: int, session: int, run: str) -> int:
    """Holds the lock (open in this process only) until `session` and the
    program it announces on stdin have both ended, then ends the session."""
    for sign in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        signal.signal(sign, signal.SIG_IGN)
    print("first", flush=True)
    announcements = Announcements(sys.stdin.fileno())
    announcing = True
    # A process's pid descriptor turns readable once it has ended.
    watched = [session]
    while watched:
        readable = select.select(watched + ([announcements.fd] if announcing else []), [], [])[0]
        if announcing and announcements.fd in readable:
            announcing = announcements.read()
            if not announcing and announcements.window is not None:
                watched.append(announcements.window)
        watched = [process for process in watched if process not in readable]
    end_session(run, announcements.processes)
    os.close(lock_fd)
    return 0


def answer(role: str, session: int) -> None:
    """Says `role`, then stays until the start has closed its end of this
    process's input or ended: a shell drops what a coprocess wrote once it
    has reaped it, so the start must be able to read first."""
    print(role, flush=True)
    select.select([sys.stdin.fileno(), session], [], [])


def begin(run: str, session_pid: int, reset: bool, arguments) -> int:
    # Taken while that start waits for this answer: the pid is surely its own.
    session = os.pidfd_open(session_pid)
    message = links(arguments)
    waiting_said = False
    while True:
        # An open window is asked first, whoever holds the lock: the program
        # started here would hand its links to that window and end, leaving
        # this start to restart a testbed under it.
        window = hand_over(b"" if reset else message, hand_over_socket())
        if window is not None and not reset:
            say("a window is already open" + ("" if not message else ": links handed over to it" if window
                                              else ", but it took no links"))
            answer("handed" if window else "refused", session)
            return 0 if window else 1
        lock_fd = file_lock.take(os.path.join(run, LOCK_NAME), create=True) if window is None else None
        if lock_fd is not None:
            return keep_until_ended(lock_fd, session, run)
        if reset:
            say("a window is open: close it first, then start afresh" if window is not None
                else "another scripts/run of this checkout is starting: close its window first, then start afresh")
            answer("refused", session)
            return 1
        if not waiting_said:
            say("another scripts/run of this checkout is starting: waiting for its window")
            waiting_said = True
        if select.select([session], [], [], WAIT_POLL_S)[0]:
            return 1  # the start that asked has ended


def main(argv) -> int:
    if len(argv) >= 5 and argv[1] == "begin" and argv[3].isdigit() and argv[4] in ("open", "reset"):
        try:
            return begin(argv[2], int(argv[3]), argv[4] == "reset", argv[5:])
        except KeyboardInterrupt:
            return 130
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
