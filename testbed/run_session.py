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
                  starts the session's processes as the start asks on stdin
                  (Session below says how), and is told its window:
                  "window PID", answered "watching" once it watches that
                  process. Once SESSION_PID and that program have both
                  ended, however they end, it stops the session: the
                  testbed's peers (run_peers.py stop RUN_DIR) and every
                  process carrying the session's mark in its environment
                  (all it started, and all those started); a tunnel provider
                  still running is the window's and is left, as the program
                  leaves it. Then it lets the lock go. This process stays for
                  that, in a session of its own and ignoring the terminal's
                  signals: a session ending on Ctrl-C keeps its lock while it
                  stops its peers, a kill of the start's whole process group
                  does not reach it, and a window whose start was killed
                  keeps the session while it is open, and ends it when it
                  closes. A guard process, holding the lock too, ends the
                  session in its stead should it be killed.
      While another session is still starting, its window not yet open,
      this waits: for the window, then hands over, or for that session's
      end, then this start is the session. While the last session is still
      ending, a start (a reset too) waits for it, for ENDING_WAIT_S at most.
  The start's output (for the testbed's lines and the e-mail codes) is the
  descriptor named by QUENVEX_RUN_OUTPUT_FD, else stderr.

The lock is the kernel's (flock): it ends with its holder, so no file left
behind by a session that ended can pass for one that runs. The window is
asked on the program's own hand-over socket, which answers only while a
window listens there.
"""
import os
import pathlib
import secrets
import select
import signal
import socket
import subprocess
import sys
import time
import typing

import file_lock
import own_process
import proc_stat
import whole_file

HERE = pathlib.Path(__file__).resolve().parent
# The session's lock, in its run folder.
LOCK_NAME = "session.lock"
# How often a start waiting for another session's window looks again.
WAIT_POLL_S = 0.2
# As the program names its hand-over socket in the temporary folder.
HAND_OVER_NAME = "quenvex-{uid}"
# What the window takes in a line (a longer line ends the connection).
MAX_LINK_BYTES = 8192
# What the lock's keeper does ("running", "ending"), with its pid: a later
# start says why it waits.
STATE_NAME = "session.state"
# How long a later start waits for the last session to end.
ENDING_WAIT_S = 120
# The environment entry that marks every process of a session.
MARK = "QUENVEX_RUN_SESSION"
# The mark of the last session that held the lock, in its run folder: what
# that session left (its helper and guard both killed) the next one stops.
MARK_NAME = "session.mark"
# Where the start's output goes (a descriptor this process inherits).
OUTPUT_FD_SETTING = "QUENVEX_RUN_OUTPUT_FD"
BUS_LOG = "bus.log"
KEYRING_LOG = "keyring.log"
KEYRING_PASSWORD = b"quenvex-run"
# The bus and the keyring come up in well under a second; this only guards a hang.
STEP_LIMIT_S = 60
POLL_S = 0.1
# A sweep of the session's processes looks again after stopping those found.
SWEEP_ROUNDS = 5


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


def shrug_off_signals() -> None:
    """The terminal's and a group's signals change nothing here. Caught, not
    ignored: an ignored signal stays ignored in every process started from
    here, and the session's processes must end on SIGTERM."""
    for sign in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        signal.signal(sign, lambda *_: None)


class SessionEnded(Exception):
    """The start and its window have both ended while a request ran."""


class Children:
    """Every process the session runs for its start: each carries the
    session's mark in its environment, and so does whatever it starts, so
    that the session's end finds them all, started by whomever, however the
    start ended and at whatever moment."""

    def __init__(self, output_fd: int):
        self.mark = secrets.token_hex(16)
        self.environment = {**os.environ, MARK: self.mark}
        self.output_fd = output_fd
        self.processes: typing.List[subprocess.Popen] = []

    def start(self, command, **options) -> subprocess.Popen:
        options.setdefault("stdin", subprocess.DEVNULL)
        options.setdefault("stdout", self.output_fd)
        process = subprocess.Popen(command, env=self.environment, **options)
        self.processes.append(process)
        return process

    def reap(self) -> None:
        for process in self.processes:
            process.poll()


def marked(mark: str) -> typing.List[own_process.OwnProcess]:
    """Handles on the live processes whose environment carries `mark`."""
    wanted = f"{MARK}={mark}\0".encode()
    handles = []
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry.name}/environ", "rb") as environ:
                if wanted not in environ.read():
                    continue
        except OSError:
            continue
        stat = proc_stat.read(int(entry.name))
        handle = own_process.take(int(entry.name), stat.start_ticks) if stat else None
        if handle is not None:
            handles.append(handle)
    return handles


def stop_marked(mark: str) -> None:
    """Stops every process carrying `mark`, again until none is left (one may
    start another meanwhile), within bounds."""
    for _ in range(SWEEP_ROUNDS):
        handles = marked(mark)
        if not handles:
            return
        own_process.stop_all(handles)
        for handle in handles:
            handle.close()


def end_session(run: str, mark: str, stop_first: typing.Sequence[subprocess.Popen] = ()) -> None:
    """Stops what the session started: the peers' starter at once (it would
    start more), the peers by their pid files, as the testbed stops them,
    then whatever else carries the session's mark (bus, keyring, the log's
    tail and filter, and all they started). A tunnel provider still running
    is the window's, not marked: it stays."""
    for process in stop_first:
        if process.poll() is None:
            process.kill()
            process.wait()
    subprocess.run([sys.executable, str(HERE / "run_peers.py"), "stop", run],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stop_marked(mark)


def stop_left_behind(run: str) -> None:
    """Stops what an earlier session of this checkout left running, should
    both its keepers have been killed. Called with the lock held, so no
    session that made those processes is alive."""
    mark = whole_file.read(os.path.join(run, MARK_NAME), str.strip)
    if mark and len(mark) == 32 and all(c in "0123456789abcdef" for c in mark):
        stop_marked(mark)


def remember_mark(run: str, mark: str) -> None:
    whole_file.write(os.path.join(run, MARK_NAME), mark + "\n")


def say_state(run: str, state: str) -> None:
    """What the session holding the lock does, for a later start to say."""
    stat = proc_stat.read(os.getpid())
    whole_file.write(os.path.join(run, STATE_NAME), f"{state} {os.getpid()} {stat.start_ticks if stat else 0}\n")


def wait_until_ended(watched) -> None:
    """Returns once every process of the pidfds `watched` has ended."""
    while watched:
        readable = select.select(watched, [], [])[0]
        watched = [fd for fd in watched if fd not in readable]


def ending(run: str) -> bool:
    """Whether the session that holds the lock is ending (said by a process
    that still runs)."""
    try:
        state, pid, ticks = pathlib.Path(run, STATE_NAME).read_text().split()
        stat = proc_stat.read(int(pid))
    except (OSError, ValueError):
        return False
    return state == "ending" and stat is not None and not stat.ended and stat.start_ticks == int(ticks)


class Guard:
    """A second keeper of the session, in a process of its own: should the
    helper be killed, it waits for the start and the window, then ends the
    session itself. It holds the lock too (a copy of the same descriptor),
    so the lock lasts while either keeps the session."""

    def __init__(self, lock_fd: int, session: int, run: str, mark: str):
        self.channel, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        sys.stdout.flush()
        sys.stderr.flush()
        pid = os.fork()
        if pid == 0:
            try:
                self.channel.close()
                os.setsid()
                null = os.open(os.devnull, os.O_RDWR)
                os.dup2(null, 0)
                os.dup2(null, 1)  # the start reads the helper's answers to their end
                os.close(null)
                guard(theirs, lock_fd, session, run, mark)
            finally:
                os._exit(0)
        theirs.close()
        self.pid = pid

    def window(self, pidfd: int) -> None:
        try:
            socket.send_fds(self.channel, [b"window"], [pidfd])
        except OSError:
            pass  # the guard is gone: the helper keeps the session alone

    def release(self) -> None:
        try:
            self.channel.send(b"done")
        except OSError:
            pass
        self.channel.close()
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass


def guard(channel: socket.socket, lock_fd: int, session: int, run: str, mark: str) -> None:
    shrug_off_signals()
    watched = [session]
    while True:
        message, fds, _, _ = socket.recv_fds(channel, 64, 1)
        if message == b"window" and fds:
            watched.append(fds[0])
        elif message == b"done":
            return
        elif not message:
            break  # the helper was killed
    wait_until_ended(watched)
    say_state(run, "ending")
    end_session(run, mark)
    os.close(lock_fd)


class Session:
    """The lock's keeper: starts what the start asks for on this process's
    stdin, a line each (the request and its arguments, tab-separated), and
    answers each on stdout in one line:
      "bus"               the private bus, in RUNTIME of XDG_RUNTIME_DIR;
                          "bus ADDRESS", else "failed WHY"
      "keyring"           the keyring on it, unlocked; "keyring", else
                          "failed WHY"
      "peers NODE STATE"  the testbed (run_peers.py start RUN NODE STATE,
                          its lines on the start's output); "peers STATUS"
      "tail LOG"          the e-mail codes of LOG on the start's output;
                          "tail"
      "window PID"        the session's program, written just before the
                          start runs it; "watching" once it watches that
                          process ("not watching" when it cannot). No
                          request follows it.
    Once SESSION_PID and that program have both ended, however they end, it
    ends the session: whatever it started, and all those started."""

    def __init__(self, lock_fd: int, session: int, run: str, output_fd: int):
        self.lock_fd, self.session, self.run = lock_fd, session, run
        self.children = Children(output_fd)
        self.window: typing.Optional[int] = None
        self.starter: typing.Optional[subprocess.Popen] = None
        self.pending = b""
        self.guard = Guard(lock_fd, session, run, self.children.mark)

    def wait(self, fds, limit_s=None):
        """The descriptors of `fds` that turned readable (none once
        `limit_s` passed); raises SessionEnded once the start has ended
        with no window."""
        readable = select.select([self.session, *fds], [], [], limit_s)[0]
        if self.session in readable and self.window is None:
            raise SessionEnded()
        return [fd for fd in readable if fd != self.session]

    def requests(self):
        """Each line the start writes, until it writes no more."""
        while True:
            while b"\n" not in self.pending:
                if not self.wait([sys.stdin.fileno()]):
                    continue
                chunk = os.read(sys.stdin.fileno(), 4096)
                if not chunk:
                    return
                self.pending += chunk
            line, _, self.pending = self.pending.partition(b"\n")
            yield line.decode(errors="replace")

    @staticmethod
    def reply(text: str) -> None:
        try:
            print(text, flush=True)
        except OSError:
            pass  # the start is gone

    def start_bus(self) -> str:
        runtime = os.environ.get("XDG_RUNTIME_DIR", "")
        address_read, address_written = os.pipe()
        log = os.path.join(self.run, BUS_LOG)
        with open(log, "w") as errors:
            bus = self.children.start(["dbus-daemon", "--session", f"--address=unix:path={runtime}/bus", "--nofork",
                                       f"--print-address={address_written}"],
                                      pass_fds=[address_written], stdout=errors, stderr=errors)
        os.close(address_written)
        with os.fdopen(address_read, "rb") as address:
            # Readable once the address is written, or at its end when the bus ended.
            said = bool(self.wait([address.fileno()], STEP_LIMIT_S))
            line = address.readline().decode(errors="replace").strip() if said and bus.poll() is None else ""
        if not line:
            bus.kill()
            return "failed " + last_line(log, "dbus-daemon said nothing")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.children.environment["DBUS_SESSION_BUS_ADDRESS"] = line
        return f"bus {line}"

    def start_keyring(self) -> str:
        if "DBUS_SESSION_BUS_ADDRESS" not in self.children.environment:
            return "failed no bus"
        log = os.path.join(self.run, KEYRING_LOG)
        with open(log, "w") as errors:
            keyring = self.children.start(["gnome-keyring-daemon", "--foreground", "--unlock",
                                           "--components=secrets"],
                                          stdin=subprocess.PIPE, stdout=errors, stderr=errors)
        try:
            keyring.stdin.write(KEYRING_PASSWORD)
            keyring.stdin.close()
        except OSError:
            pass
        deadline = time.monotonic() + STEP_LIMIT_S
        while keyring.poll() is None and time.monotonic() < deadline:
            if self.secrets_on_bus():
                return "keyring"
            self.wait([], POLL_S)
        keyring.kill()
        return "failed " + last_line(log, "gnome-keyring-daemon did not take the secrets' name on the bus")

    def secrets_on_bus(self) -> bool:
        asked = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                "string:org.freedesktop.secrets"], env=self.children.environment,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=STEP_LIMIT_S)
        return b"boolean true" in asked.stdout

    def start_peers(self, node: str, state: str) -> str:
        self.starter = self.children.start([sys.executable, str(HERE / "run_peers.py"), "start", self.run, node, state])
        while self.starter.poll() is None:
            self.wait([], POLL_S)
        return f"peers {self.starter.returncode}"

    def start_tail(self, log: str) -> str:
        tail = self.children.start(["tail", "-n", "0", "-F", log], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        # The filter ends with the tail, when its input ends.
        self.children.start(["grep", "--line-buffered", "code for "], stdin=tail.stdout)
        tail.stdout.close()
        return "tail"

    def take_window(self, pid: str) -> None:
        self.window = watch_program(pid.encode())
        if self.window is not None:
            self.guard.window(self.window)
        # The start waits for this before it runs the program.
        self.reply("watching" if self.window is not None else "not watching")

    def serve(self) -> None:
        for line in self.requests():
            kind, *arguments = line.split("\t") if "\t" in line else line.split(" ", 1)
            if kind == "window" and len(arguments) == 1:
                self.take_window(arguments[0])
                return
            if kind == "bus" and not arguments:
                self.reply(self.start_bus())
            elif kind == "keyring" and not arguments:
                self.reply(self.start_keyring())
            elif kind == "peers" and len(arguments) == 2:
                self.reply(self.start_peers(*arguments))
            elif kind == "tail" and len(arguments) == 1:
                self.reply(self.start_tail(arguments[0]))
            else:
                self.reply("failed unknown request")

    def keep(self) -> int:
        try:
            self.serve()
        except SessionEnded:
            pass
        wait_until_ended([fd for fd in (self.session, self.window) if fd is not None])
        say_state(self.run, "ending")
        end_session(self.run, self.children.mark, [self.starter] if self.starter else [])
        self.children.reap()
        self.guard.release()
        os.close(self.lock_fd)
        return 0


def last_line(log: str, otherwise: str) -> str:
    try:
        lines = [line.strip() for line in pathlib.Path(log).read_text(errors="replace").splitlines() if line.strip()]
    except OSError:
        lines = []
    return lines[-1] if lines else otherwise


def keep_until_ended(lock_fd: int, session: int, run: str, output_fd: int) -> int:
    """Holds the lock (open in this process only) until `session` and the
    program it announces on stdin have both ended, then ends the session.
    In a session of its own, so that a signal to the start's process group
    (Ctrl-C, or a kill of the whole job) leaves it to end the session."""
    shrug_off_signals()
    try:
        os.setsid()
    except PermissionError:
        pass  # a group's leader already: the start made it so
    say_state(run, "running")
    stop_left_behind(run)
    session_keeper = Session(lock_fd, session, run, output_fd)
    remember_mark(run, session_keeper.children.mark)
    print("first", flush=True)
    return session_keeper.keep()


def answer(role: str, session: int) -> None:
    """Says `role`, then stays until the start has closed its end of this
    process's input or ended: a shell drops what a coprocess wrote once it
    has reaped it, so the start must be able to read first."""
    print(role, flush=True)
    select.select([sys.stdin.fileno(), session], [], [])


def begin(run: str, session_pid: int, reset: bool, arguments) -> int:
    # Taken while that start waits for this answer: the pid is surely its own.
    session = os.pidfd_open(session_pid)
    output_fd = int(os.environ.pop(OUTPUT_FD_SETTING, "2"))
    message = links(arguments)
    said = None
    ending_since = None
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
            return keep_until_ended(lock_fd, session, run, output_fd)
        if window is None and ending(run):
            # Nothing starts: the last session stops its peers; this start follows once it has.
            ending_since = ending_since or time.monotonic()
            if time.monotonic() - ending_since > ENDING_WAIT_S:
                say(f"the last session of this checkout did not end within {ENDING_WAIT_S} s: not started")
                answer("refused", session)
                return 1
            if said != "ending":
                say("the last session of this checkout is still ending: waiting for it")
                said = "ending"
        elif reset:
            say("a window is open: close it first, then start afresh" if window is not None
                else "another scripts/run of this checkout is starting: close its window first, then start afresh")
            answer("refused", session)
            return 1
        elif said != "starting":
            say("another scripts/run of this checkout is starting: waiting for its window")
            said = "starting"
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
