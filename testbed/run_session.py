#!/usr/bin/env python3
"""Which start of scripts/run owns the checkout's testbed, home, runtime
folder and provider: the one whose session holds the lock on
RUN/session.lock. A later start, while that session lasts, touches none of
them: it hands its links to the session's window and ends.

  run_session.py begin LOCK_FILE SESSION_PID open|reset [ARGUMENTS...]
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
        "first"   it holds the lock now. Then it reads on stdin the pid of
                  the session's program (the window), a line the start
                  writes just before it runs it, and answers "watching"
                  once it watches that process ("not watching" when it
                  cannot). It keeps the lock until
                  SESSION_PID and that program have both ended, however
                  they end (this process stays for that, ignoring the
                  terminal's and a group's signals: a session ending on
                  Ctrl-C keeps its lock while it stops its peers, and a
                  window whose start was killed keeps it while it is open).
      While another session is still starting, its window not yet open,
      this waits: for the window, then hands over, or for that session's
      end, then this start is the session.

The lock is the kernel's (flock): it ends with its holder, so no file left
behind by a session that ended can pass for one that runs. The window is
asked on the program's own hand-over socket, which answers only while a
window listens there.
"""
import os
import select
import signal
import socket
import sys
import typing

import file_lock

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


def watch_program(line: bytes) -> typing.Optional[int]:
    """A pid descriptor of the program whose pid is `line`. The start that
    wrote it waits for the answer before it runs the program in that very
    process, so the pid is surely that process's."""
    try:
        return os.pidfd_open(int(line))
    except (ValueError, OSError):
        return None


def keep_until_ended(lock_fd: int, session: int) -> int:
    """Holds the lock (open in this process only) until `session` and the
    program it announces on stdin have both ended."""
    for sign in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        signal.signal(sign, signal.SIG_IGN)
    print("first", flush=True)
    # A process's pid descriptor turns readable once it has ended.
    watched, announcing = [session], sys.stdin.fileno()
    while watched:
        readable = select.select(watched + ([announcing] if announcing is not None else []), [], [])[0]
        if announcing in readable:
            line = os.read(announcing, 64)
            program = watch_program(line) if line else None
            if program is not None:
                watched.append(program)
            if line:
                try:  # the start waits for this before it runs the program
                    print("watching" if program is not None else "not watching", flush=True)
                except OSError:
                    pass  # the start is gone; its program is watched all the same
            announcing = None  # one program a session; an end of input says there is none
        watched = [process for process in watched if process not in readable]
    os.close(lock_fd)
    return 0


def answer(role: str, session: int) -> None:
    """Says `role`, then stays until the start has closed its end of this
    process's input or ended: a shell drops what a coprocess wrote once it
    has reaped it, so the start must be able to read first."""
    print(role, flush=True)
    select.select([sys.stdin.fileno(), session], [], [])


def begin(lock_file: str, session_pid: int, reset: bool, arguments) -> int:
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
        lock_fd = file_lock.take(lock_file, create=True) if window is None else None
        if lock_fd is not None:
            return keep_until_ended(lock_fd, session)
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
