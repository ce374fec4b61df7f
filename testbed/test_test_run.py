#!/usr/bin/env python3
"""Test runs through real ctest runs of a small test list: a fixture starts
unbound (a real peer), a test holds the run open until released, and the
cases below interrupt, kill or double the ctest while it holds.

    test_test_run.py CTEST [unittest arguments]
                                the tests
    test_test_run.py hold PORT_FILE
                                the holding test inside those runs: writes
                                what it sees to $QUENVEX_HOLD_REPORT, then
                                waits for $QUENVEX_HOLD_RELEASE to exist
"""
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
import proc_stat  # noqa: E402
import test_run  # noqa: E402

WAIT_S = 60.0
CTEST = "ctest"

TEST_LIST = """\
set(QUENVEX_TEST_RUN_PYTHON "{python}")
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


def hold(port_file: str) -> int:
    seen = {"run": os.environ.get(test_run.RUN_DIR_VARIABLE, ""),
            "port_file": str(test_run.run_file(port_file)),
            "port": pathlib.Path(test_run.run_file(port_file)).read_text().strip()}
    report = pathlib.Path(os.environ["QUENVEX_HOLD_REPORT"])
    report.with_suffix(".part").write_text(json.dumps(seen))
    report.with_suffix(".part").rename(report)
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


def command_line(pid: int) -> str:
    return proc_stat.command_line(pid).replace(b"\0", b" ").decode(errors="replace")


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

    def __init__(self, build: pathlib.Path, name: str, prefix=()):
        self.report, self.release = build / f"{name}.report", build / f"{name}.release"
        environment = {k: v for k, v in os.environ.items() if k != test_run.RUN_DIR_VARIABLE}
        environment.update(QUENVEX_HOLD_REPORT=str(self.report), QUENVEX_HOLD_RELEASE=str(self.release))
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
            TEST_LIST.format(python=sys.executable, here=HERE, build=self.build))
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.release.touch()
            if run.process.poll() is None:
                os.killpg(run.process.pid, signal.SIGKILL)
            run.process.wait()
            run.log.close()
        for pid in self.unbounds():
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, name: str, prefix=()) -> Run:
        run = Run(self.build, name, prefix)
        self.runs.append(run)
        return run

    def unbounds(self):
        return processes_naming(str(self.root), "unbound")

    def test_an_interrupted_run_stops_its_peers(self):
        run = self.start("interrupted")
        run.held()
        self.assertEqual(len(self.unbounds()), 1)
        os.killpg(run.process.pid, signal.SIGINT)  # Ctrl-C: ctest and the tests, not the peers' sessions
        run.process.wait(timeout=WAIT_S)
        wait_until(lambda: not self.unbounds(), "the interrupted run's unbound ends")

    def test_the_next_run_stops_the_peers_of_a_run_that_lost_its_keeper(self):
        killed = self.start("killed")
        first = killed.held()
        keepers = processes_naming(f"test_run.py keep {first['run']} ")
        self.assertEqual(len(keepers), 1)
        os.kill(keepers[0], signal.SIGKILL)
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


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "hold":
        sys.exit(hold(sys.argv[2]))
    if len(sys.argv) >= 2:
        CTEST = sys.argv.pop(1)  # the rest is unittest's
        unittest.main()
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
