#!/usr/bin/env python3
"""Test runs through real ctest runs of a small test list: a fixture starts
unbound (a real peer), a test holds the run open until released, and the
cases below interrupt, kill or double the ctest while it holds. Below them,
the handle on a process that every stop of the testbed goes through.

    test_test_run.py CTEST [unittest arguments]
                                the tests
    test_test_run.py hold PORT_FILE
                                the holding test inside those runs: writes
                                what it sees to $QUENVEX_HOLD_REPORT, then
                                waits for $QUENVEX_HOLD_RELEASE to exist; with
                                $QUENVEX_HOLD_SPAWN set it ignores SIGTERM and,
                                once its ctest has gone, keeps starting
                                processes in sessions of their own
"""
import contextlib
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import own_process  # noqa: E402
import peer_record  # noqa: E402
import proc_stat  # noqa: E402
import test_run  # noqa: E402

WAIT_S = 60.0
CTEST = "ctest"

TEST_LIST = """\
set(QUENVEX_TEST_RUN_PYTHON "{begin_python}")
set(QUENVEX_TEST_RUN_SCRIPT "{here}/test_run.py")
set(QUENVEX_TEST_RUNS "{build}/test-runs")
include("{here}/test_run.cmake")
add_test(PeerStart "{python}" "{here}/dns/unbound_fixture.py" start "{build}/unbound")
add_test(PeerStop "{python}" "{here}/dns/unbound_fixture.py" stop "{build}/unbound")
add_test(Hold "{python}" "{here}/test_test_run.py" hold "{build}/unbound/unbound.port")
set_tests_properties(PeerStart PROPERTIES FIXTURES_SETUP peer)
set_tests_properties(PeerStop PROPERTIES FIXTURES_CLEANUP peer)
set_tests_properties(Hold PROPERTIES FIXTURES_REQUIRED peer)
"""


def spawn_while_orphaned(parent: int) -> int:
    """Starts a process of its own session every moment once `parent` is
    gone, as an orphaned test starting peers after its ctest was killed."""
    deadline = time.monotonic() + 2 * WAIT_S
    while time.monotonic() < deadline:
        if os.getppid() != parent:
            subprocess.Popen(["sleep", "600"], start_new_session=True)
        time.sleep(0.05)
    return 1


def hold(port_file: str) -> int:
    spawn = "QUENVEX_HOLD_SPAWN" in os.environ
    if spawn:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    seen = {"run": os.environ.get(test_run.RUN_DIR_VARIABLE, ""),
            "temporary": os.environ.get("TMPDIR", ""),
            "port_file": str(test_run.run_file(port_file)),
            "port": pathlib.Path(test_run.run_file(port_file)).read_text().strip()}
    report = pathlib.Path(os.environ["QUENVEX_HOLD_REPORT"])
    report.with_suffix(".part").write_text(json.dumps(seen))
    report.with_suffix(".part").rename(report)
    if spawn:
        return spawn_while_orphaned(os.getppid())
    release = pathlib.Path(os.environ["QUENVEX_HOLD_RELEASE"])
    deadline = time.monotonic() + 2 * WAIT_S
    while not release.exists():
        if time.monotonic() > deadline:
            return 1
        time.sleep(0.05)
    return 0


def wait_until(condition, what: str) -> None:
    deadline = time.monotonic() + WAIT_S
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"still not so after {WAIT_S} s: {what}")
        time.sleep(0.05)


def running(pid: int) -> bool:
    stat = proc_stat.read(pid)
    return stat is not None and not stat.ended


def parent_of(pid: int):
    stat = proc_stat.read(pid)
    return stat.parent if stat else None


def command_line(pid: int) -> str:
    return proc_stat.command_line(pid).replace(b"\0", b" ").decode(errors="replace")


def carrying(text: str):
    """The running processes whose environment holds `text`."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        try:
            environment = (entry / "environ").read_bytes()
        except OSError:
            continue
        stat = proc_stat.read(int(entry.name)) if entry.name.isdigit() else None
        if stat and not stat.ended and text.encode() in environment and int(entry.name) != os.getpid():
            found.append(int(entry.name))
    return found


def processes_naming(text: str, name=None):
    """The running processes (called `name`, if given) whose command line holds `text`."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit() and text in command_line(int(entry.name)):
            stat = proc_stat.read(int(entry.name))
            if stat and not stat.ended and name in (None, stat.name):
                found.append(int(entry.name))
    return found


class Run:
    """One ctest run of the small test list in `build`, in a session of its own
    (as a terminal's foreground job, which Ctrl-C reaches as a whole)."""

    def __init__(self, build: pathlib.Path, name: str, prefix=(), given=None, spawn=False):
        self.report, self.release = build / f"{name}.report", build / f"{name}.release"
        environment = {k: v for k, v in os.environ.items() if k != test_run.RUN_DIR_VARIABLE}
        environment.update(QUENVEX_HOLD_REPORT=str(self.report), QUENVEX_HOLD_RELEASE=str(self.release))
        if given is not None:
            environment[test_run.RUN_DIR_VARIABLE] = str(given)
        if spawn:
            environment["QUENVEX_HOLD_SPAWN"] = "1"
        self.log = open(build / f"{name}.log", "w")
        self.process = subprocess.Popen([*prefix, CTEST, "--test-dir", str(build), "--output-on-failure"],
                                        env=environment, stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)

    def held(self) -> dict:
        """What the holding test saw, once it holds the run."""
        wait_until(lambda: self.report.exists() or self.process.poll() is not None, "the run holds")
        self.assert_log(self.report.exists(), "the run ended before it held")
        return json.loads(self.report.read_text())

    def finish(self) -> int:
        self.release.touch()
        status = self.process.wait(timeout=2 * WAIT_S)
        self.log.close()
        return status

    def assert_log(self, condition: bool, message: str) -> None:
        if not condition:
            self.log.flush()
            raise AssertionError(f"{message}; ctest said:\n{pathlib.Path(self.log.name).read_text()}")


class TestRunTest(unittest.TestCase):
    def setUp(self):
        outer = test_run.current_run()
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="test-run-test-", dir=outer))
        self.build = self.root / "build"
        self.build.mkdir()
        (self.build / "CTestTestfile.cmake").write_text(
            TEST_LIST.format(python=sys.executable, begin_python=sys.executable, here=HERE, build=self.build))
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.release.touch()
            if run.process.poll() is None:
                os.killpg(run.process.pid, signal.SIGKILL)
            run.process.wait()
            run.log.close()
        # Over and over: a process of a run that was not ended may still be starting others.
        while stray := self.unbounds() + carrying(str(self.root)):
            for pid in stray:
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, signal.SIGKILL)
            time.sleep(0.05)
        for run in (self.build / "test-runs").glob("run-*"):
            temporary = test_run.temporary_of(run)  # a run whose keeper was killed leaves it to the next
            if temporary is not None:
                shutil.rmtree(temporary, ignore_errors=True)
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, name: str, prefix=(), **options) -> Run:
        run = Run(self.build, name, prefix, **options)
        self.runs.append(run)
        return run

    def unbounds(self):
        return processes_naming(str(self.root), "unbound")

    def test_an_interrupted_run_stops_its_peers_and_removes_its_temporary_folder(self):
        run = self.start("interrupted")
        seen = run.held()
        self.assertEqual(len(self.unbounds()), 1)
        temporary = pathlib.Path(seen["temporary"])
        self.assertEqual(pathlib.Path(seen["run"], "tmp").resolve(), temporary)
        os.killpg(run.process.pid, signal.SIGINT)  # Ctrl-C: ctest and the tests, not the peers' sessions
        run.process.wait(timeout=WAIT_S)
        wait_until(lambda: not self.unbounds(), "the interrupted run's unbound ends")
        wait_until(lambda: not temporary.exists(), "the interrupted run's temporary folder goes")

    def test_what_an_orphaned_test_starts_after_its_ctest_was_killed_ends_with_the_run(self):
        run = self.start("orphaned", spawn=True)
        mark = f"{test_run.RUN_DIR_VARIABLE}={run.held()['run']}\0"
        os.kill(run.process.pid, signal.SIGKILL)  # ctest alone: its tests and fixtures go on
        run.process.wait(timeout=WAIT_S)
        wait_until(lambda: not carrying(mark), "every process of the killed run ends")
        self.assertEqual(self.unbounds(), [])

    def test_what_the_caller_of_ctest_starts_is_no_process_of_the_run_during_it_or_after(self):
        # As scripts/test gives one: a fresh folder among the runs', which its
        # own later commands are handed too.
        given = self.build / "test-runs" / "run-given"
        environment = {**os.environ, test_run.RUN_DIR_VARIABLE: str(given)}
        callers = []

        def caller(**options):
            process = subprocess.Popen(["sleep", "600"], env=environment, **options)
            self.addCleanup(process.wait)
            self.addCleanup(process.kill)
            callers.append(process)

        run = self.start("caller", given=given)
        temporary = pathlib.Path(run.held()["temporary"])
        caller()
        run.assert_log(run.finish() == 0, "the run failed")
        keeper_log = given / test_run.KEEPER_LOG
        wait_until(lambda: "stopped:" in keeper_log.read_text(), "the keeper ends the run")
        self.assertFalse(temporary.exists())
        # Once the run has ended, of this user and of another (where this one may signal it).
        caller()
        if os.geteuid() == 0:
            caller(user="nobody", group="nogroup", extra_groups=[])
        # A later start of the same build forgets the ended run.
        later = {k: v for k, v in os.environ.items() if k != test_run.RUN_DIR_VARIABLE}
        subprocess.run([CTEST, "--test-dir", str(self.build), "-N"], env=later, stdout=subprocess.DEVNULL, check=True)
        self.assertFalse(given.exists())
        for process in callers:
            self.assertIsNone(process.poll(), f"a process the caller started was stopped: {process.args}")

    def test_a_ctest_killed_while_its_run_begins_leaves_no_run_behind(self):
        started, go = self.root / "begin.pid", self.root / "begin.go"
        # `begin` held before it runs, so that its ctest is surely gone by then.
        slow_begin = self.root / "slow-begin"
        slow_begin.write_text(f"""#!/bin/sh
echo $$ > "{started}.part" && mv "{started}.part" "{started}"
while [ ! -e "{go}" ]; do sleep 0.05; done
exec "{sys.executable}" "$@"
""")
        slow_begin.chmod(0o755)
        (self.build / "CTestTestfile.cmake").write_text(
            TEST_LIST.format(python=sys.executable, begin_python=slow_begin, here=HERE, build=self.build))
        run = self.start("killed-at-begin")
        wait_until(lambda: started.exists() or run.process.poll() is not None, "begin starts")
        run.assert_log(started.exists(), "ctest ended before its run began")
        begin = int(started.read_text())
        os.kill(run.process.pid, signal.SIGKILL)
        run.process.wait(timeout=WAIT_S)
        wait_until(lambda: parent_of(begin) != run.process.pid, "the orphaned begin has another parent")
        go.touch()
        wait_until(lambda: not running(begin), "the orphaned begin ends")
        self.assertEqual(processes_naming(f"test_run.py keep {self.build}/"), [], "a keeper was left")
        self.assertEqual(list((self.build / "test-runs").glob("run-*")), [], "a run folder was left")

    def held_without_its_keeper(self, run: Run) -> dict:
        """What `run` holds, once its keeper has been killed."""
        seen = run.held()
        keepers = processes_naming(f"test_run.py keep {seen['run']} ")
        self.assertEqual(len(keepers), 1)
        os.kill(keepers[0], signal.SIGKILL)
        return seen

    def test_a_run_whose_keeper_was_killed_goes_on_while_its_ctest_runs(self):
        first_run = self.start("keeperless")
        first = self.held_without_its_keeper(first_run)
        second_run = self.start("second")
        second_run.held()
        self.assertTrue(pathlib.Path(first["run"]).is_dir())
        self.assertEqual(len(self.unbounds()), 2)
        for run in (first_run, second_run):
            run.assert_log(run.finish() == 0, "a run failed")
        self.assertEqual(self.unbounds(), [])

    def test_a_given_folder_that_is_not_empty_is_refused_and_left_alone(self):
        given = self.root / "given"
        (given / "someservice").mkdir(parents=True)
        with subprocess.Popen(["sleep", "600"]) as stranger:
            pid_file = given / "someservice" / "sleep.pid"
            peer_record.write(pid_file, stranger.pid)
            run = self.start("given", given=given)
            run.release.touch()
            status = run.process.wait(timeout=WAIT_S)
            run.assert_log(status != 0 and not self.unbounds(), "a run began in a folder not its own")
            self.assertTrue(pid_file.exists())
            self.assertIsNone(stranger.poll(), "the stranger was signalled")
            stranger.kill()

    def test_the_next_run_removes_a_left_over_folder_that_no_process_is_of(self):
        runs_root = self.build / "test-runs"
        left_over, in_use = runs_root / "run-leftover", runs_root / "run-in-use"
        for folder in (left_over, in_use):
            (folder / "browser_web").mkdir(parents=True)
        environment = {**os.environ, test_run.RUN_DIR_VARIABLE: str(in_use)}
        with subprocess.Popen(["sleep", "600"], env=environment) as user:
            run = self.start("next")
            run.held()
            self.assertFalse(left_over.exists())
            self.assertTrue(in_use.exists(), "a folder a live process is of was removed")
            user.kill()
        run.assert_log(run.finish() == 0, "the run failed")

    def test_the_next_run_stops_the_peers_of_a_run_that_lost_its_keeper(self):
        killed = self.start("killed")
        first = self.held_without_its_keeper(killed)
        os.killpg(killed.process.pid, signal.SIGKILL)
        killed.process.wait(timeout=WAIT_S)
        self.assertEqual(len(self.unbounds()), 1)
        following = self.start("following")
        second = following.held()
        self.assertNotEqual(second["run"], first["run"])
        self.assertFalse(pathlib.Path(first["run"]).exists())
        self.assertEqual(len(self.unbounds()), 1)
        following.assert_log(following.finish() == 0, "the following run failed")
        self.assertEqual(self.unbounds(), [])

    def test_two_runs_at_once_keep_apart_even_as_pid_1_of_their_namespaces(self):
        # Where no pid namespace can be made, both run side by side in this one.
        alone = ["unshare", "--pid", "--fork", "--mount-proc"]
        if subprocess.run([*alone, "true"], capture_output=True).returncode != 0:
            print("no pid namespace can be made here: both runs share this one", file=sys.stderr)
            alone = []
        runs = [self.start("first", prefix=alone), self.start("second", prefix=alone)]
        seen = [run.held() for run in runs]
        self.assertNotEqual(seen[0]["run"], seen[1]["run"])
        for view in seen:
            self.assertTrue(view["port_file"].startswith(view["run"] + "/"), view)
        self.assertNotEqual(seen[0]["port"], seen[1]["port"])
        self.assertEqual(len(self.unbounds()), 2)
        for run in runs:
            run.assert_log(run.finish() == 0, "a run failed")
        self.assertEqual(self.unbounds(), [])


class OwnProcessTest(unittest.TestCase):
    """The handle every stop of the testbed goes through, on real processes."""

    def start(self, *command):
        process = subprocess.Popen(list(command) or ["sleep", "600"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(process.__exit__, None, None, None)
        self.addCleanup(process.kill)
        # Popen returns as the exec begins: the command line comes a moment later.
        wait_until(lambda: proc_stat.command_line(process.pid), "the process shows its command line")
        return process

    def test_a_handle_is_taken_only_on_the_process_meant(self):
        process = self.start()
        ticks = proc_stat.read(process.pid).start_ticks
        for what, start_ticks, is_it, taken in (("the one meant", ticks, lambda pid: True, True),
                                                 ("another start time", ticks + 1, lambda pid: True, False),
                                                 ("refused by the caller", ticks, lambda pid: False, False)):
            with self.subTest(what):
                handle = own_process.take(process.pid, start_ticks, is_it)
                self.assertEqual(handle is not None, taken)
                if handle:
                    handle.close()
        self.assertIsNone(process.poll())

    def test_a_process_that_ignores_sigterm_is_killed(self):
        process = self.start(sys.executable, "-c", "import signal, sys; signal.signal(signal.SIGTERM, signal.SIG_IGN); "
                             "print('ready', flush=True); sys.stdin.read()")
        self.assertEqual(process.stdout.readline(), b"ready\n")
        with own_process.take(process.pid) as handle:
            self.assertEqual(handle.stop(grace_s=0.2), own_process.Ending.KILLED)
        self.assertEqual(process.wait(timeout=WAIT_S), -signal.SIGKILL)

    def test_a_record_without_a_start_time_names_no_peer(self):
        process = self.start()
        # The test's own folder (in the run's temporary one): no record of the run's.
        folder = pathlib.Path(tempfile.mkdtemp(prefix="peer-record-test-"))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        pid_file = folder / "sleep.pid"
        pid_file.write_text(f"{process.pid}\n")
        peer_record.stop(pid_file, "sleep")
        self.assertIsNone(process.poll(), "a process named by its pid alone was signalled")
        peer_record.write(pid_file, process.pid)
        handle = peer_record.take(pid_file, "sleep")
        self.assertIsNotNone(handle, f"record {pid_file.read_text()!r} of {proc_stat.read(process.pid)}, "
                                     f"command line {proc_stat.command_line(process.pid)!r}")
        handle.close()
        peer_record.stop(pid_file, "sleep")
        self.assertEqual(process.wait(timeout=WAIT_S), -signal.SIGTERM)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "hold":
        sys.exit(hold(sys.argv[2]))
    if len(sys.argv) >= 2:
        CTEST = sys.argv.pop(1)  # the rest is unittest's
        unittest.main()
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
