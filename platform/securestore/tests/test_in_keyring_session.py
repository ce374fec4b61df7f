#!/usr/bin/env python3
"""in_keyring_session.sh, the session of the end-to-end tests: every start
has a fresh home (in the test run's folder under ctest) and leaves another
start's folder alone, its bus listens in the temporary folder it was given,
and the tunnel provider its program started ends with it however it ends:
the program ending, SIGINT, SIGTERM or SIGHUP to the script, or the script's
whole process group killed; so does a process of the session that ignores
SIGTERM, unless nothing is left to stop it (the group killed: the test
run's keeper's part).

  test_in_keyring_session.py SCRIPT FAKE_PROVIDER
"""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SCRIPT, PROVIDER = sys.argv.pop(1), sys.argv.pop(1)
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "testbed"))
import proc_stat  # noqa: E402

WAIT_S = 30.0

# The program on the session: notes its home and its bus and, asked to,
# starts a provider detached as the host does (a session of its own, not its
# child) and a process of its own session that ignores SIGTERM, notes their
# pids, then ends once told (a writer opening and closing the pipe "go"),
# unless stopped first.
PROGRAM = r"""
out=$QUENVEX_SESSION_TEST_OUT
printf '%s' "$DBUS_SESSION_BUS_ADDRESS" > "$out/bus.tmp" && mv "$out/bus.tmp" "$out/bus"
printf '%s' "$HOME" > "$out/home.tmp" && mv "$out/home.tmp" "$out/home"
[ -n "${QUENVEX_SESSION_TEST_PROVIDER:-}" ] || exit 0
mkdir -p "$XDG_RUNTIME_DIR/quenvex"
(setsid "$QUENVEX_SESSION_TEST_PROVIDER" --pid-file "$XDG_RUNTIME_DIR/quenvex/provider.pid" \
   --control "$XDG_RUNTIME_DIR/quenvex/control" </dev/null >/dev/null 2>&1 &
 echo $! > "$out/provider.tmp" && mv "$out/provider.tmp" "$out/provider")
(setsid sh -c 'trap "" TERM; exec sleep 600' </dev/null >/dev/null 2>&1 &
 echo $! > "$out/stubborn.tmp" && mv "$out/stubborn.tmp" "$out/stubborn")
echo $$ > "$out/program.tmp" && mv "$out/program.tmp" "$out/program"
read -r _ < "$out/go" || true
"""


def running(pid: int) -> bool:
    stat = proc_stat.read(pid)
    return stat is not None and not stat.ended


def eventually(done) -> bool:
    deadline = time.monotonic() + WAIT_S
    while not done():
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.02)
    return True


class SessionTest(unittest.TestCase):
    def setUp(self):
        run = os.environ.get("QUENVEX_TEST_RUN_DIR")
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="keyring-session-test-", dir=run))
        self.out = self.scratch / "out"
        self.out.mkdir()
        # The temporary folder the script is given, as a test run gives its own.
        self.temporary = pathlib.Path(tempfile.mkdtemp(prefix="keyring-session-tmp-"))
        self.left = []  # pids to stop should the script leave them

    def tearDown(self):
        for pid in self.left:
            if running(pid):
                os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.scratch, ignore_errors=True)
        shutil.rmtree(self.temporary, ignore_errors=True)

    def env(self, run, provider=False) -> dict:
        env = dict(os.environ, QUENVEX_SESSION_TEST_OUT=str(self.out), QUENVEX_FAKE_PROVIDER_MODE="hang",
                   TMPDIR=str(self.temporary))
        env.pop("QUENVEX_TEST_RUN_DIR", None)
        if run:
            env["QUENVEX_TEST_RUN_DIR"] = str(run)
        if provider:
            env["QUENVEX_SESSION_TEST_PROVIDER"] = PROVIDER
        return env

    def noted(self, name: str) -> str:
        self.assertTrue(eventually(lambda: (self.out / name).exists()), f"the program noted no {name}")
        return (self.out / name).read_text().strip()

    def forget_notes(self):
        for note in self.out.iterdir():
            note.unlink()
        os.mkfifo(self.out / "go")

    def test_each_start_has_a_fresh_home_and_leaves_another_starts_alone(self):
        homes = self.scratch / "build" / "some_test-homes"
        # Another start's folder, as a start keyed by its pid would name it:
        # pids repeat across pid namespaces. exec keeps the pid for the script.
        keep_another = f'mkdir -p "{homes}/run-$$/kept" && exec "$@"'
        for run in (None, self.scratch / "run"):
            with self.subTest(run=run):
                self.forget_notes()
                script = subprocess.Popen(["sh", "-c", keep_another, "sh", "sh", SCRIPT, str(homes), "sh", "-c",
                                           PROGRAM], env=self.env(run), stdin=subprocess.DEVNULL)
                self.assertEqual(script.wait(timeout=WAIT_S), 0)
                home = pathlib.Path(self.noted("home"))
                self.assertEqual(home.parent, run / homes.name if run else homes)
                self.assertFalse(home.exists())  # it passed
                self.assertTrue((homes / f"run-{script.pid}" / "kept").is_dir())

    def test_the_provider_ends_with_the_session_however_it_ends(self):
        run = pathlib.Path(os.environ.get("QUENVEX_TEST_RUN_DIR") or self.scratch / "run")
        # Homes kept by the stopped starts: this test's own folder of the run.
        homes = self.scratch / f"{self.scratch.name}-homes"
        self.addCleanup(shutil.rmtree, run / homes.name, True)
        cases = [("the program ends", None), ("SIGINT", signal.SIGINT), ("SIGTERM", signal.SIGTERM),
                 ("SIGHUP", signal.SIGHUP), ("the group killed", signal.SIGKILL)]
        for name, number in cases:
            with self.subTest(name):
                self.forget_notes()
                # A process group of its own, so that it can be killed whole.
                script = subprocess.Popen(["sh", SCRIPT, str(homes), "sh", "-c", PROGRAM],
                                          env=self.env(run, provider=True),
                                          stdin=subprocess.DEVNULL, start_new_session=True)
                provider, stubborn = int(self.noted("provider")), int(self.noted("stubborn"))
                program = int(self.noted("program"))
                self.left += [provider, stubborn, program]
                bus = self.noted("bus")
                self.assertTrue(bus.startswith(f"unix:path={self.temporary}/"), f"the bus listens at {bus}")
                self.assertTrue(eventually(lambda: b"--pid-file" in proc_stat.command_line(provider)))
                # What the run's keeper finds its processes by, should all else fail.
                self.assertIn(f"QUENVEX_TEST_RUN_DIR={run}".encode(), self.environment(provider).split(b"\0"))
                if number == signal.SIGKILL:
                    os.killpg(script.pid, number)
                elif number is not None:
                    os.kill(script.pid, number)
                else:
                    (self.out / "go").open("w").close()
                script.wait(timeout=WAIT_S)
                self.assertTrue(eventually(lambda: not running(provider)), "the provider still runs")
                self.assertTrue(eventually(lambda: not running(program)), "the program still runs")
                if number != signal.SIGKILL:
                    self.assertTrue(eventually(lambda: not running(stubborn)), "what ignored SIGTERM still runs")

    @staticmethod
    def environment(pid: int) -> bytes:
        try:
            return pathlib.Path(f"/proc/{pid}/environ").read_bytes()
        except OSError:
            return b""


if __name__ == "__main__":
    unittest.main()
