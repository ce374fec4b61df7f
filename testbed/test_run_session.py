#!/usr/bin/env python3
"""scripts/run while another start of it has its window open: the later
start hands its links over and leaves the first one's testbed, home and
tunnel provider alone, and a reset refuses; so too when the first start was
killed and only its window runs on. Once the start and its window have both
ended, however each ended (the start, its helper, its window or its whole
process group killed, at whatever moment of the start), nothing the session
started runs on, and a killed window is said in one line. A checkout at a
path too long for a socket opens on its own bus and keyring; a start whose
bus or keyring does not come up opens no window. A start beside another holder of the AI
gateway's port opens its window.

The real script runs in a checkout of its own made of links: its build folder
holds the built program, test node and provider, and a build file with
nothing to do; its run folder and temporary folder (where the window's
hand-over socket lies) are the test's own. The window runs offscreen, or on
an Xvfb of the case's own; the tunnel provider is played by pid_file_holder.py.

  test_run_session.py PROGRAM TEST_NODE FAKE_PROVIDER [unittest arguments]
"""
import os
import pathlib
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import file_lock
import own_process
import proc_stat
import run_runtime
import run_session

HERE = pathlib.Path(__file__).resolve().parent
SCRIPTS = HERE.parent / "scripts"
HOLDER = HERE / "pid_file_holder.py"
# A start of the script that hands over or refuses returns at once; one that
# starts the testbed and a window takes seconds, more on a loaded machine.
SCRIPT_LIMIT_S = 120
LINK = "quenvex://second-start/link"
NOTHING_TO_BUILD = """rule nothing
  command = true
build quenvex: phony
build quenvex-testnode: phony
build quenvex-fakeprovider: phony
"""
BUILT = {}  # build-folder path -> the built file it links to (from the command line)


def make_checkout(root: pathlib.Path) -> None:
    """A checkout for scripts/run: the script itself copied (it finds its
    checkout by its own place), the rest linked."""
    (root / "scripts").mkdir(parents=True)
    shutil.copy(SCRIPTS / "run", root / "scripts" / "run")
    (root / "scripts" / "deps").symlink_to(SCRIPTS / "deps")
    (root / "testbed").symlink_to(HERE)
    build = root / "build"
    build.mkdir()
    (build / "build.ninja").write_text(NOTHING_TO_BUILD)
    (build / "CMakeCache.txt").write_text("QUENVEX_SANITIZE:BOOL=OFF\nQUENVEX_CORE_ONLY:BOOL=OFF\n")
    for path, built in BUILT.items():
        (build / path).parent.mkdir(parents=True, exist_ok=True)
        (build / path).symlink_to(built)


class Output:
    """What a running process prints, read as it comes."""

    def __init__(self, process: subprocess.Popen):
        self.lines, self.changed = [], threading.Condition()
        self.reader = threading.Thread(target=self.read, args=(process.stdout,), daemon=True)
        self.reader.start()

    def read(self, stream):
        for line in stream:
            with self.changed:
                self.lines.append(line)
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)  # the end
            self.changed.notify_all()

    def wait_for(self, text: str, limit_s: float) -> bool:
        with self.changed:
            return self.changed.wait_for(
                lambda: None in self.lines or any(text in line for line in self.lines if line), limit_s) and \
                any(text in line for line in self.lines if line)

    def text(self) -> str:
        with self.changed:
            return "".join(line for line in self.lines if line)


def alive(pid: int, start_ticks: int) -> bool:
    stat = proc_stat.read(pid)
    return stat is not None and not stat.ended and stat.start_ticks == start_ticks


def peers(run: pathlib.Path) -> dict:
    """Each peer's pid file and what it holds (pid, start ticks)."""
    return {str(path.relative_to(run)): path.read_text() for path in sorted(run.glob("*/*.pid"))}


def children(pid: int):
    try:
        return [int(child) for child in pathlib.Path(f"/proc/{pid}/task/{pid}/children").read_text().split()]
    except OSError:
        return []


def session_helper(script: int) -> int:
    """The session's helper: the start's child that keeps the lock."""
    [helper] = [child for child in children(script) if b"run_session.py" in proc_stat.command_line(child)]
    return helper


def started_under(temporary: pathlib.Path):
    """Handles on the processes whose environment names `temporary` as
    their TMPDIR: what the starts of one case left running."""
    mark = b"TMPDIR=" + os.fsencode(temporary) + b"\0"
    handles = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        stat = proc_stat.read(int(entry.name))
        try:
            named = mark in (entry / "environ").read_bytes()
        except OSError:
            continue
        handle = own_process.take(int(entry.name), stat.start_ticks) if named and stat else None
        if handle is not None:
            handles.append(handle)
    return handles


def is_window(pid: int) -> bool:
    try:
        return os.readlink(f"/proc/{pid}/exe") == os.path.realpath(BUILT["shell/quenvex"])
    except OSError:
        return False


def user_path() -> str:
    """PATH as Debian gives a user other than root: without the folders of
    system programs (sbin), where nginx, unbound and ngircd are."""
    return os.pathsep.join(folder for folder in os.environ.get("PATH", os.defpath).split(os.pathsep)
                           if not folder.rstrip("/").endswith("sbin"))


def lock_is_held(lock: pathlib.Path) -> bool:
    if not lock.exists():
        return False
    taken = file_lock.take(lock)
    if taken is None:
        return True
    os.close(taken)
    return False


class ScriptCase(unittest.TestCase):
    # Where the checkout lies in the case's folder.
    CHECKOUT = "checkout"

    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="run-session-")
        self.addCleanup(folder.cleanup)
        self.root = pathlib.Path(folder.name) / self.CHECKOUT
        make_checkout(self.root)
        self.run_folder = self.root / "build" / "run"
        self.runtime = run_runtime.folder_for(str(self.root))
        self.addCleanup(shutil.rmtree, self.runtime, ignore_errors=True)
        temporary = pathlib.Path(folder.name) / "tmp"
        temporary.mkdir()
        self.temporary = temporary
        self.environment = {**os.environ, "QT_QPA_PLATFORM": "offscreen", "TMPDIR": str(temporary),
                            "PATH": user_path(),
                            # The stand-in provider's program.
                            "QUENVEX_TUNNEL_PROVIDER": os.path.realpath(sys.executable)}

    def script(self, *arguments) -> subprocess.CompletedProcess:
        return subprocess.run([str(self.root / "scripts" / "run"), *arguments], env=self.environment,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=SCRIPT_LIMIT_S)

    def provider(self) -> subprocess.Popen:
        """A stand-in provider in the session's runtime folder, as one left
        running after a Connect."""
        pid_file = self.runtime / "quenvex" / "provider.pid"
        pid_file.parent.mkdir(mode=0o700, parents=True, exist_ok=True)
        provider = subprocess.Popen([sys.executable, str(HOLDER), "--pid-file", str(pid_file)],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (provider.kill(), provider.communicate()))
        self.assertEqual(provider.stdout.readline(), "ready\n")
        return provider

    def open_window(self) -> Output:
        """The first start, until its window takes links."""
        first, output = self.start()
        self.first = first
        deadline = time.monotonic() + SCRIPT_LIMIT_S
        while run_session.hand_over(b"", run_session.hand_over_socket(self.environment)) is not True:
            self.assertIsNone(first.poll(), f"the first start ended:\n{output.text()}")
            self.assertLess(time.monotonic(), deadline, f"no window took links:\n{output.text()}")
            time.sleep(0.1)  # waits for the window: a poll, not a pause for sync
        return output

    def start(self):
        """A start in a process group of its own, as a shell runs a job."""
        first = subprocess.Popen([str(self.root / "scripts" / "run")], env=self.environment,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True, start_new_session=True)
        output = Output(first)
        self.addCleanup(self.close_window, first, output)
        return first, output

    def windows(self, first: subprocess.Popen):
        return [child for child in children(first.pid)
                if os.path.realpath(f"/proc/{child}/exe") == os.path.realpath(BUILT["shell/quenvex"])]

    def close_window(self, first: subprocess.Popen, output: Output) -> None:
        """Closes the first start's window; its script then stops its peers."""
        windows = self.windows(first)
        for window in windows:
            os.kill(window, signal.SIGTERM)
        if not windows:
            first.terminate()
        try:
            first.wait(SCRIPT_LIMIT_S)
        except subprocess.TimeoutExpired:
            first.kill()
            first.wait()
        subprocess.run([sys.executable, str(HERE / "run_peers.py"), "stop", str(self.run_folder)],
                       capture_output=True, timeout=SCRIPT_LIMIT_S)
        # Whatever a case that failed left running.
        strays = started_under(self.temporary)
        own_process.stop_all(strays)
        for handle in strays:
            handle.close()
        output.reader.join(SCRIPT_LIMIT_S)
        first.stdout.close()

    def window_bus(self):
        """The open window's handle and the bus address it was given."""
        [window] = self.windows(self.first)
        window_handle = own_process.take(window)
        self.addCleanup(window_handle.close)
        environment = pathlib.Path(f"/proc/{window}/environ").read_bytes().split(b"\0")
        [bus] = [entry.split(b"=", 1)[1].decode() for entry in environment
                 if entry.startswith(b"DBUS_SESSION_BUS_ADDRESS=")]
        return window_handle, bus

    def assertNothingLeft(self, close_windows=False) -> None:
        """Waits until no process of the case's starts runs (closing each
        window as a user would, when `close_windows`), and the lock is free."""
        deadline = time.monotonic() + SCRIPT_LIMIT_S
        while True:
            left = started_under(self.temporary)
            described = [proc_stat.command_line(handle.pid).replace(b"\0", b" ").decode(errors="replace")
                         for handle in left]
            for handle in left:
                if close_windows and is_window(handle.pid):
                    handle.signal(signal.SIGTERM)
                handle.close()
            if not left or time.monotonic() > deadline:
                break
            time.sleep(0.1)  # waits for the session's end: a poll, not a pause for sync
        self.assertEqual(described, [], "the session left these running")
        self.assertFalse(lock_is_held(self.run_folder / "session.lock"), "the lock outlived the session")

    def assertUntouched(self, result, started, provider=None):
        self.assertEqual(peers(self.run_folder), started, "the peers were started again")
        for pid_file, record in started.items():
            pid, ticks = map(int, record.split())
            self.assertTrue(alive(pid, ticks), f"{pid_file}: pid {pid} was stopped")
        if provider is not None:
            self.assertIsNone(provider.poll(), "the provider was stopped")
        self.assertTrue((self.run_folder / "home" / "kept").exists(), "the home was removed")
        self.assertNotIn("building", result.stdout)


class ASecondStartLeavesTheOpenWindowAlone(ScriptCase):
    def test_links_are_handed_over_and_a_reset_refused_leaving_the_testbed_home_and_provider(self):
        output = self.open_window()
        started = peers(self.run_folder)
        self.assertTrue(started, "no peer recorded")
        provider = self.provider()
        (self.run_folder / "home" / "kept").write_text("")

        with self.subTest("a second start with a link"):
            second = self.script(LINK)
            self.assertEqual(second.returncode, 0, second.stdout + second.stderr)
            self.assertTrue(output.wait_for(f"Deep link: {LINK}", SCRIPT_LIMIT_S), output.text())
            self.assertUntouched(second, started, provider)
        with self.subTest("a reset"):
            reset = self.script("--reset")
            self.assertEqual(reset.returncode, 1, reset.stdout + reset.stderr)
            self.assertIn("[quenvex] a window is open: close it first, then start afresh", reset.stderr)
            self.assertUntouched(reset, started, provider)


class AWindowOutlivingItsStartKeepsTheSession(ScriptCase):
    def test_a_later_start_hands_over_to_it_and_the_session_ends_with_it(self):
        output = self.open_window()
        started = peers(self.run_folder)
        (self.run_folder / "home" / "kept").write_text("")
        [window] = self.windows(self.first)
        window_handle = own_process.take(window)
        self.addCleanup(window_handle.close)
        os.kill(self.first.pid, signal.SIGKILL)  # the script alone
        self.first.wait(SCRIPT_LIMIT_S)

        second = self.script(LINK)
        self.assertEqual(second.returncode, 0, second.stdout + second.stderr)
        self.assertTrue(output.wait_for(f"Deep link: {LINK}", SCRIPT_LIMIT_S), output.text())
        self.assertUntouched(second, started)
        lock = self.run_folder / "session.lock"
        self.assertTrue(lock_is_held(lock), "the window runs on without its session's lock")

        window_handle.signal(signal.SIGTERM)
        self.assertTrue(window_handle.wait(SCRIPT_LIMIT_S), "the window did not close")
        deadline = time.monotonic() + SCRIPT_LIMIT_S
        while lock_is_held(lock) and time.monotonic() < deadline:
            time.sleep(0.05)  # the lock's keeper sees the window end: a poll, not a pause for sync
        self.assertFalse(lock_is_held(lock), "the lock outlived the window")


class XCase(ScriptCase):
    """The window on an Xvfb of the case's own."""

    def setUp(self):
        super().setUp()
        server = subprocess.Popen(["Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (server.kill(), server.communicate()))
        display = server.stdout.readline().strip()
        self.assertTrue(display, "Xvfb did not start")
        self.environment["DISPLAY"] = f":{display}"
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY"):
            self.environment.pop(name, None)

    def open_session(self):
        """The session's first start with its window open; the window's
        handle, and the bus address it was given."""
        output = self.open_window()
        window_handle, bus = self.window_bus()
        return output, window_handle, bus

    def assertSessionEnded(self, bus: str, started: dict) -> None:
        self.assertNothingLeft()
        for pid_file, record in started.items():
            self.assertFalse(alive(*map(int, record.split())), f"{pid_file} still runs")
        path = bus.partition("unix:path=")[2].partition(",")[0]
        self.assertTrue(path and pathlib.Path(path).is_relative_to(self.runtime),
                        f"the bus listened outside the session's runtime folder: {bus}")
        sockets = [str(entry) for folder in (self.run_folder, self.runtime) for entry in folder.rglob("*")
                   if entry.is_socket() and not entry.is_relative_to(self.runtime / "quenvex")]
        self.assertEqual(sockets, [], "sockets left in the run or runtime folder")


class AKilledStartOrWindowUnderX(XCase):
    """The session ends whole once both its start and its window have
    ended, however each ended: nothing it started stays (peers, bus,
    keyring, the log's tail and its filter), and its bus listened in its
    runtime folder. The window is on a real X server."""

    def test_a_start_killed_alone_ends_its_session_once_its_window_closes(self):
        _, window, bus = self.open_session()
        started = peers(self.run_folder)
        self.assertTrue(started, "no peer recorded")
        provider = self.provider()
        os.kill(self.first.pid, signal.SIGKILL)  # the script alone
        self.first.wait(SCRIPT_LIMIT_S)
        window.signal(signal.SIGTERM)
        self.assertTrue(window.wait(SCRIPT_LIMIT_S), "the window did not close")
        self.assertSessionEnded(bus, started)
        self.assertIsNone(provider.poll(), "the tunnel's provider was stopped with the session")

    def test_a_killed_window_is_said_in_one_line(self):
        output, window, bus = self.open_session()
        started = peers(self.run_folder)
        window.signal(signal.SIGKILL)
        self.assertEqual(self.first.wait(SCRIPT_LIMIT_S), 128 + signal.SIGKILL)
        output.reader.join(SCRIPT_LIMIT_S)  # until all that writes to the terminal has ended
        after = output.text().partition("[quenvex] opening the window")[2]
        self.assertIn("[quenvex] the window ended on SIGKILL\n", after)
        self.assertNotIn("Killed", after)
        self.assertNotIn("scripts/run: line", after)
        self.assertSessionEnded(bus, started)


class ASessionKilledWhole(XCase):
    """Kills that reach more than the start, its window open: nothing of
    the session stays but a connected tunnel's provider."""

    def test_a_kill_of_the_start_s_whole_process_group(self):
        _, _, bus = self.open_session()
        started = peers(self.run_folder)
        provider = self.provider()
        os.killpg(self.first.pid, signal.SIGKILL)  # as `kill -9 %1` does
        self.first.wait(SCRIPT_LIMIT_S)
        self.assertSessionEnded(bus, started)
        self.assertIsNone(provider.poll(), "the tunnel's provider was stopped with the session")

    def test_a_killed_helper_then_start_and_then_the_window_closed(self):
        _, window, bus = self.open_session()
        started = peers(self.run_folder)
        provider = self.provider()
        os.kill(session_helper(self.first.pid), signal.SIGKILL)
        os.kill(self.first.pid, signal.SIGKILL)
        self.first.wait(SCRIPT_LIMIT_S)
        self.assertFalse(window.ended(), "the window ended with its start and helper")
        window.signal(signal.SIGTERM)
        self.assertTrue(window.wait(SCRIPT_LIMIT_S), "the window did not close")
        self.assertSessionEnded(bus, started)
        self.assertIsNone(provider.poll(), "the tunnel's provider was stopped with the session")

    def test_both_keepers_killed_then_the_start_and_the_window_the_next_start_stops_what_was_left(self):
        _, window, _ = self.open_session()
        keepers = [handle for handle in started_under(self.temporary)
                   if b"run_session.py" in proc_stat.command_line(handle.pid)]
        self.assertEqual(len(keepers), 2, "the session has not a helper and a guard")
        for handle in keepers:
            handle.signal(signal.SIGKILL)
            handle.close()
        os.kill(self.first.pid, signal.SIGKILL)
        self.first.wait(SCRIPT_LIMIT_S)
        window.signal(signal.SIGTERM)
        self.assertTrue(window.wait(SCRIPT_LIMIT_S), "the window did not close")
        left = {handle.pid: proc_stat.read(handle.pid).start_ticks for handle in started_under(self.temporary)}

        self.open_window()  # the next start
        still = [pid for pid, ticks in left.items() if alive(pid, ticks)]
        self.assertEqual(still, [], "the next start ran beside what the last session left")


# The moments of a start to kill it at: after each line it names its steps
# with (a peer's line among them), at a random moment after some, and once
# a process of the start has come up (b"..." in its command line): the bus,
# the keyring, the testbed's starter.
MOMENTS = ("[quenvex] checking the packages", "[quenvex] building what changed", "[quenvex] starting the testbed",
           "[quenvex] starting the testbed+", b"dbus-daemon\0", b"gnome-keyring-daemon\0", b"run_peers.py\0start\0",
           "ready on 127.0.0.1", "ready on 127.0.0.1+", "[quenvex] e-mail codes appear here",
           "[quenvex] opening the window", "[quenvex] opening the window+")
# The random moment lies this far after its line at most.
RANDOM_MOMENT_S = 1.5


class AStartKilledAtAnyMoment(XCase):
    """A start killed at any moment of it, by whichever kill: nothing of its
    session stays, once a window it may have opened is closed."""

    def kill_at_each_moment(self, kill, moments=MOMENTS) -> None:
        for moment in moments:
            with self.subTest(moment):
                first, output = self.start()
                if isinstance(moment, bytes):
                    self.assertTrue(self.wait_for_process(moment), output.text())
                else:
                    self.assertTrue(output.wait_for(moment.rstrip("+"), SCRIPT_LIMIT_S), output.text())
                if moment.endswith(b"+" if isinstance(moment, bytes) else "+"):
                    time.sleep(random.uniform(0, RANDOM_MOMENT_S))  # the moment of the kill, not a wait
                kill(first)
                self.assertNothingLeft(close_windows=True)
                for pid_file in self.run_folder.glob("*/*.pid"):
                    self.assertFalse(alive(*map(int, pid_file.read_text().split())), f"{pid_file} still runs")

    def wait_for_process(self, named: bytes) -> bool:
        """Waits until a process of the case's starts has `named` in its command line."""
        deadline = time.monotonic() + SCRIPT_LIMIT_S
        while time.monotonic() < deadline:
            started = started_under(self.temporary)
            found = any(named in proc_stat.command_line(handle.pid) for handle in started)
            for handle in started:
                handle.close()
            if found:
                return True
            time.sleep(0.01)  # waits for the process: a poll, not a pause for sync
        return False

    def test_a_kill_of_the_start_alone(self):
        self.kill_at_each_moment(lambda first: os.kill(first.pid, signal.SIGKILL))

    def test_a_kill_of_the_start_s_whole_process_group(self):
        self.kill_at_each_moment(lambda first: os.killpg(first.pid, signal.SIGKILL))

    def test_a_kill_of_the_session_s_helper(self):
        # The helper starts after the packages' check.
        self.kill_at_each_moment(lambda first: os.kill(session_helper(first.pid), signal.SIGKILL), MOMENTS[1:])


class ACheckoutAtALongPath(ScriptCase):
    """A checkout so deep that no socket path inside it can be bound."""

    CHECKOUT = "a-checkout-deep-in-folders-" * 3 + "/checkout"

    def test_the_window_opens_on_its_own_bus_with_its_keyring(self):
        self.assertGreater(len(os.fsencode(self.run_folder / "runtime" / "bus")), 108)
        self.open_window()
        _, bus = self.window_bus()
        path = bus.partition("unix:path=")[2].partition(",")[0]
        self.assertTrue(path and pathlib.Path(path).is_relative_to(self.runtime), f"the window's bus: {bus!r}")
        keyring = subprocess.run(["dbus-send", f"--bus={bus}", "--print-reply", "--dest=org.freedesktop.DBus",
                                  "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                  "string:org.freedesktop.secrets"],
                                 capture_output=True, text=True, timeout=SCRIPT_LIMIT_S)
        self.assertIn("boolean true", keyring.stdout, keyring.stderr)
        self.assertLessEqual(len(os.fsencode(self.runtime / "quenvex" / "provider.sock")), 107)
        self.assertEqual(self.runtime.stat().st_mode & 0o777, 0o700)


class ABusOrKeyringThatDoesNotStart(ScriptCase):
    """A start whose bus or keyring does not come up says why and opens no
    window, leaving nothing running."""

    def test_the_window_is_not_opened(self):
        for program, said in (("dbus-daemon", "the private session bus did not start"),
                              ("gnome-keyring-daemon", "the private keyring did not start")):
            with self.subTest(program):
                failing = self.temporary / "failing"
                shutil.rmtree(failing, ignore_errors=True)
                failing.mkdir()
                (failing / program).write_text("#!/bin/sh\necho 'cannot start here' >&2\nexit 1\n")
                (failing / program).chmod(0o755)
                self.environment["PATH"] = f"{failing}{os.pathsep}{user_path()}"
                first, output = self.start()
                self.assertEqual(first.wait(SCRIPT_LIMIT_S), 1, output.text())
                output.reader.join(SCRIPT_LIMIT_S)
                self.assertIn(f"[quenvex] {said} (cannot start here): the window is not opened", output.text())
                self.assertNotIn("opening the window", output.text())
                self.assertNothingLeft()


class AGatewayAddressHeldElsewhere(ScriptCase):
    def test_the_window_opens_beside_another_holder_of_the_gateway_port(self):
        """The AI gateway's port is the product's: another session's or test
        run's gateway holds it at the address a session once took."""
        holder = socket.socket()
        self.addCleanup(holder.close)
        try:
            holder.bind(("127.0.0.18", 18800))
            holder.listen()
        except OSError:
            pass  # held already, by another start or test run
        output = self.open_window()
        # The testbed's own line for a step that did not start; what the
        # window and the libraries under it log is not this case's business.
        self.assertNotIn("AI gateway failed", output.text())


class AResetSaysWhatHappened(ScriptCase):
    def test_a_reset_that_stops_nothing_says_nothing_was_stopped(self):
        pid_file = self.runtime / "quenvex" / "provider.pid"
        pid_file.parent.mkdir(mode=0o700, parents=True)
        (self.run_folder / "home").mkdir(parents=True)
        bystander = subprocess.Popen([sys.executable, str(HOLDER), "--file", str(pid_file)],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (bystander.kill(), bystander.communicate()))
        self.assertEqual(bystander.stdout.readline(), "ready\n")
        reset = self.script("--reset")
        self.assertEqual(reset.returncode, 1, reset.stdout + reset.stderr)
        self.assertIn(f"held by pid {bystander.pid}, which is not surely the provider", reset.stderr)
        self.assertNotIn("stopped", reset.stdout)
        self.assertNotIn("afresh", reset.stdout)
        self.assertTrue((self.run_folder / "home").exists())
        self.assertIsNone(bystander.poll())


class ALaterStartWaitsForTheWindow(unittest.TestCase):
    """run_session.py on its own: a later start asks an open window first;
    while the session's window is not yet open, it waits, then hands over
    the links as the program does. The lock lasts until the start and the
    window it announced have both ended."""

    def test_it_waits_then_hands_over_its_links_only(self):
        with tempfile.TemporaryDirectory(prefix="run-session-") as folder:
            held = file_lock.take(os.path.join(folder, run_session.LOCK_NAME), create=True)
            self.addCleanup(os.close, held)
            environment = {**os.environ, "TMPDIR": folder}
            later = subprocess.Popen(
                [sys.executable, str(HERE / "run_session.py"), "begin", folder, str(os.getpid()), "open",
                 "-style=fusion", LINK, "", "two\nlines", "quenvex://x"],
                env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.addCleanup(lambda: (later.kill(), later.communicate()))
            waiting = later.stderr.readline()
            self.assertIn("waiting for its window", waiting)
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as window:
                window.bind(os.path.join(folder, f"quenvex-{os.getuid()}"))
                window.listen()
                window.settimeout(SCRIPT_LIMIT_S)
                connection, _ = window.accept()
                with connection:
                    connection.settimeout(SCRIPT_LIMIT_S)
                    message = b"".join(iter(lambda: connection.recv(4096), b""))
            output, errors = later.communicate(timeout=SCRIPT_LIMIT_S)
            self.assertEqual(message, f"{LINK}\nquenvex://x\n".encode())
            self.assertEqual((later.returncode, output), (0, "handed\n"), errors)

            reset = subprocess.run([sys.executable, str(HERE / "run_session.py"), "begin", folder,
                                    str(os.getpid()), "reset"],
                                   env=environment, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                   timeout=SCRIPT_LIMIT_S)
            self.assertEqual((reset.returncode, reset.stdout), (1, "refused\n"), reset.stderr)

    def test_a_window_that_answers_is_asked_before_the_lock(self):
        """A window outside any session (the lock free) takes the links, and
        a reset refuses, neither taking the lock."""
        with tempfile.TemporaryDirectory(prefix="run-session-") as folder, \
                socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as window:
            lock = os.path.join(folder, run_session.LOCK_NAME)
            window.bind(os.path.join(folder, f"quenvex-{os.getuid()}"))
            window.listen()
            window.settimeout(SCRIPT_LIMIT_S)
            environment = {**os.environ, "TMPDIR": folder}
            for mode, arguments, answer, message in (("open", [LINK], (0, "handed\n"), f"{LINK}\n".encode()),
                                                     ("reset", [], (1, "refused\n"), b"")):
                with self.subTest(mode):
                    start = subprocess.run([sys.executable, str(HERE / "run_session.py"), "begin", folder,
                                            str(os.getpid()), mode, *arguments],
                                           env=environment, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                           timeout=SCRIPT_LIMIT_S)
                    connection, _ = window.accept()
                    with connection:
                        connection.settimeout(SCRIPT_LIMIT_S)
                        self.assertEqual(b"".join(iter(lambda: connection.recv(4096), b"")), message)
                    self.assertEqual((start.returncode, start.stdout), answer, start.stderr)

    def test_a_start_while_the_last_session_ends_waits_for_it(self):
        """Nothing starts while a session ends: a reset, as any start, waits
        for its end, saying so, then is the session."""
        for mode in ("reset", "open"):
            with self.subTest(mode), tempfile.TemporaryDirectory(prefix="run-session-") as folder:
                held = file_lock.take(os.path.join(folder, run_session.LOCK_NAME), create=True)
                run_session.say_state(folder, "ending")  # as the lock's keeper says once its session ends
                session = subprocess.Popen(["sleep", str(SCRIPT_LIMIT_S * 2)])
                start = subprocess.Popen([sys.executable, str(HERE / "run_session.py"), "begin", folder,
                                          str(session.pid), mode],
                                         env={**os.environ, "TMPDIR": folder}, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                try:
                    self.assertEqual(start.stderr.readline(),
                                     "[quenvex] the last session of this checkout is still ending: waiting for it\n")
                    os.close(held)  # the session has ended
                    self.assertEqual(start.stdout.readline(), "first\n")
                finally:
                    session.kill()  # the new session ends with its start
                    session.wait()
                    start.communicate(timeout=SCRIPT_LIMIT_S)

    def test_the_lock_lasts_as_long_as_the_session_and_no_longer(self):
        with tempfile.TemporaryDirectory(prefix="run-session-") as folder:
            lock = os.path.join(folder, run_session.LOCK_NAME)
            session = subprocess.Popen(["sleep", str(SCRIPT_LIMIT_S * 2)])
            self.addCleanup(lambda: (session.kill(), session.wait()))
            keeper = subprocess.Popen([sys.executable, str(HERE / "run_session.py"), "begin", folder,
                                       str(session.pid), "open"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      text=True)
            self.addCleanup(lambda: (keeper.kill(), keeper.communicate()))
            self.assertEqual(keeper.stdout.readline(), "first\n")
            self.assertTrue(lock_is_held(pathlib.Path(lock)), "the session's lock is not held")
            keeper.send_signal(signal.SIGINT)  # as Ctrl-C reaches the whole group: the session goes on
            session.kill()
            session.wait()
            self.assertEqual(keeper.wait(SCRIPT_LIMIT_S), 0)
            self.assertFalse(lock_is_held(pathlib.Path(lock)), "the lock outlived its session")

    def test_the_lock_lasts_as_long_as_the_window_its_session_announced_then_its_processes_are_stopped(self):
        with tempfile.TemporaryDirectory(prefix="run-session-") as folder:
            lock = pathlib.Path(folder) / run_session.LOCK_NAME
            # The start and its window.
            session, window = (subprocess.Popen(["sleep", str(SCRIPT_LIMIT_S * 2)]) for _ in range(2))
            for process in (session, window):
                self.addCleanup(lambda process=process: (process.kill(), process.wait()))
            keeper = subprocess.Popen([sys.executable, str(HERE / "run_session.py"), "begin", folder,
                                       str(session.pid), "open"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, text=True)
            output = Output(keeper)
            self.addCleanup(lambda: (keeper.kill(), keeper.wait(), output.reader.join(SCRIPT_LIMIT_S),
                                     keeper.stdin.close(), keeper.stdout.close()))
            self.assertTrue(output.wait_for("first\n", SCRIPT_LIMIT_S), output.text())
            # A process of the session (as the log's tail), started by the keeper.
            keeper.stdin.write(f"tail\t{folder}/log\n")
            keeper.stdin.flush()
            self.assertTrue(output.wait_for("tail\n", SCRIPT_LIMIT_S), output.text())
            [tail] = [own_process.take(child) for child in children(keeper.pid)
                      if proc_stat.read(child).name == "tail"]
            self.addCleanup(tail.close)
            keeper.stdin.write(f"window {window.pid}\n")
            keeper.stdin.flush()
            self.assertTrue(output.wait_for("watching\n", SCRIPT_LIMIT_S), output.text())

            session.kill()  # the start is killed; its window runs on
            session.wait()
            keeper.stdin.close()
            self.assertTrue(lock_is_held(lock), "the lock ended with the start, its window open")
            self.assertIsNone(keeper.poll())
            self.assertFalse(tail.ended(), "the session's process was stopped, its window open")
            window.kill()
            window.wait()
            self.assertEqual(keeper.wait(SCRIPT_LIMIT_S), 0)
            self.assertFalse(lock_is_held(lock), "the lock outlived the window")
            self.assertTrue(tail.ended(), "the session's process outlived it")


if __name__ == "__main__":
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    for relative, built in zip(("shell/quenvex", "testbed/quenvex-testnode", "testbed/quenvex-fakeprovider"),
                               sys.argv[1:4]):
        BUILT[relative] = os.path.abspath(built)
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]])
