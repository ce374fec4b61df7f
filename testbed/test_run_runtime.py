#!/usr/bin/env python3
"""run_runtime.py signals only the tunnel provider, through a handle on that
very process, and never acts through a runtime folder that is a link.

The provider is played by pid_file_holder.py, harmless stand-ins that hold a
lock on the pid file, or by a shell that such a stand-in became (its lock
kept). Run as root: one case makes a pid namespace to reuse a pid, another
runs the script as an unprivileged user.
"""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
RUN_RUNTIME = HERE / "run_runtime.py"
HOLDER = HERE / "pid_file_holder.py"
SCRIPT_LIMIT_S = 60
# An interpreter an unprivileged user may run (a version manager's lives in root's home).
SYSTEM_PYTHON = "/usr/bin/python3"
NOBODY = "65534"


def start(command, **options) -> subprocess.Popen:
    return subprocess.Popen([str(part) for part in command], text=True, **options)


def ready(holder: subprocess.Popen) -> subprocess.Popen:
    if holder.stdout.readline() != "ready\n":
        raise RuntimeError(f"the stand-in did not hold its lock (status {holder.wait()})")
    return holder


def start_holder(pid_file: pathlib.Path, *options, names_pid_file=True) -> subprocess.Popen:
    """A stand-in holding a lock on `pid_file`, once it holds it."""
    return ready(start([sys.executable, HOLDER, *options, "--pid-file" if names_pid_file else "--file", pid_file],
                       stdin=subprocess.PIPE, stdout=subprocess.PIPE))


def start_shell_holder(pid_file: pathlib.Path, shell: pathlib.Path) -> subprocess.Popen:
    """A stand-in that took the lock and then became `shell`, started with the
    pid file as the provider is; it ends on SIGTERM or at the end of its input."""
    return ready(start([sys.executable, __file__, "hold-then-exec", pid_file, shell],
                       stdin=subprocess.PIPE, stdout=subprocess.PIPE))


def hold_then_exec(pid_file: str, shell: str) -> None:
    sys.path.insert(0, str(HERE))
    import pid_file_holder
    os.set_inheritable(pid_file_holder.hold(pid_file, read=False, pid=os.getpid()), True)  # kept by the shell
    os.execv(shell, [shell, "-c", "echo ready; read -r line", "--pid-file", pid_file])


def end(process: subprocess.Popen) -> None:
    if process.poll() is None:
        process.kill()
    process.communicate()


def provider_is(program) -> dict:
    """The environment naming `program` as the provider's (by default the
    stand-ins' interpreter)."""
    return {**os.environ, "QUENVEX_TUNNEL_PROVIDER": str(program)}


def run_runtime(action: str, runtime: pathlib.Path, *, interpreter=sys.executable, prefix=(),
                provider=sys.executable):
    return subprocess.run([*prefix, interpreter, str(RUN_RUNTIME), action, str(runtime)],
                          capture_output=True, text=True, timeout=SCRIPT_LIMIT_S, env=provider_is(provider))


# Each case is a ctest entry of its own (testbed/CMakeLists.txt names them):
# a new case is named there too.
class RuntimeCase(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="run-runtime-")
        self.addCleanup(folder.cleanup)
        self.root = pathlib.Path(folder.name)
        self.use_runtime("runtime")

    def use_runtime(self, name: str) -> pathlib.Path:
        """A new runtime folder for what follows (one per case of a table)."""
        self.runtime = self.root / name
        (self.runtime / "quenvex").mkdir(parents=True)
        self.pid_file = self.runtime / "quenvex" / "provider.pid"
        return self.runtime

    def holder(self, *options, names_pid_file=True, pid_file=None) -> subprocess.Popen:
        holder = start_holder(pid_file or self.pid_file, *options, names_pid_file=names_pid_file)
        self.addCleanup(end, holder)
        return holder

    def bystander(self) -> subprocess.Popen:
        process = start(["sleep", SCRIPT_LIMIT_S * 2])
        self.addCleanup(end, process)
        return process

    def assertLeftAlone(self, result, *processes):
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertNotIn("Traceback", result.stderr)
        for process in processes:
            self.assertIsNone(process.poll(), f"pid {process.pid} was signalled")
        self.assertTrue(self.pid_file.exists(), "the runtime folder is kept")


class ResetStopsTheProvider(RuntimeCase):
    def assertStopped(self, result, provider, ended_by, outcome="stopped"):
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, f"[quenvex] the tunnel provider that still ran (pid {provider.pid}) "
                                        f"is {outcome}\n")
        self.assertEqual(provider.wait(), -ended_by)
        self.assertFalse(self.runtime.exists())

    def test_the_provider_is_stopped_and_its_folder_removed(self):
        for on_term, ended_by, outcome in (("exit", signal.SIGTERM, "stopped"),
                                           ("ignore", signal.SIGKILL, "killed (5 s after SIGTERM)")):
            with self.subTest(on_term=on_term):
                self.use_runtime(on_term)
                provider = self.holder("--on-term", on_term)
                self.assertStopped(run_runtime("reset", self.runtime), provider, ended_by, outcome)

    def test_the_provider_is_known_by_its_program_even_when_rebuilt_since(self):
        program = self.root / "provider-program"
        shutil.copy("/bin/sh", program)
        with self.subTest("another program, started with the pid file"):
            holder = start_shell_holder(self.pid_file, pathlib.Path("/bin/sh"))
            self.addCleanup(end, holder)
            result = run_runtime("reset", self.runtime, provider=program)
            self.assertLeftAlone(result, holder)
            self.assertEqual(result.stdout, "")
            self.assertIn(f"[quenvex] the tunnel provider's pid file is held by pid {holder.pid}, "
                          "which is not surely the provider", result.stderr)
        with self.subTest("the provider's program, replaced since it started"):
            self.use_runtime("rebuilt")
            provider = start_shell_holder(self.pid_file, program)
            self.addCleanup(end, provider)
            program.unlink()
            shutil.copy("/bin/sh", program)
            self.assertStopped(run_runtime("reset", self.runtime, provider=program), provider, signal.SIGTERM)

    def test_a_lock_holder_that_is_not_surely_the_provider_is_never_signalled(self):
        cases = (
            ("a read lock", ("--read",), True),
            ("a holder that is not the pid written", ("--writes", "BYSTANDER"), True),
            ("a program not started with the pid file", (), False),
        )
        for name, options, names_pid_file in cases:
            with self.subTest(name):
                self.use_runtime(name.replace(" ", "-"))
                bystander = self.bystander()
                options = [str(bystander.pid) if option == "BYSTANDER" else option for option in options]
                holder = self.holder(*options, names_pid_file=names_pid_file)
                result = run_runtime("reset", self.runtime)
                self.assertLeftAlone(result, holder, bystander)
                self.assertNotIn("stopping the tunnel provider", result.stdout)
                self.assertIn(f"[quenvex] the tunnel provider's pid file is held by pid {holder.pid}, "
                              "which is not surely the provider", result.stderr)

    def test_a_provider_of_another_user_is_left_alone_without_a_trace(self):
        if os.geteuid() != 0 or not os.access(SYSTEM_PYTHON, os.X_OK):
            self.skipTest(f"runs the script as another user: needs root and {SYSTEM_PYTHON}")
        for folder in (self.root, self.runtime, self.runtime / "quenvex"):
            folder.chmod(0o755)
        provider = self.holder()
        result = run_runtime("reset", self.runtime, interpreter=SYSTEM_PYTHON,
                             prefix=("setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"))
        self.assertLeftAlone(result, provider)
        self.assertEqual(result.stdout, "", "said more than what happened")
        self.assertIn(f"[quenvex] the tunnel provider (pid {provider.pid}) is another user's", result.stderr)

    def test_a_process_that_takes_the_pid_of_the_ended_provider_is_never_signalled(self):
        namespace = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child"]
        probe = subprocess.run([*namespace, "true"], capture_output=True, text=True, timeout=SCRIPT_LIMIT_S)
        if probe.returncode != 0:
            self.skipTest(f"needs a pid namespace of its own (root, not confined): {probe.stderr.strip()}")
        scenario = subprocess.run([*namespace, sys.executable, __file__, "pid-reuse", str(self.runtime)],
                                  capture_output=True, text=True, timeout=SCRIPT_LIMIT_S)
        self.assertEqual(scenario.returncode, 0, scenario.stdout + scenario.stderr)


class ALinkedRuntimeIsLeftAsItIs(RuntimeCase):
    def test_prepare_and_reset_refuse_a_runtime_folder_that_is_a_link(self):
        for action in ("prepare", "reset"):
            with self.subTest(action):
                target = self.use_runtime(f"target-{action}")
                (target / "keep-me").write_text("")
                provider = self.holder()
                link = self.root / f"link-{action}"
                link.symlink_to(target)
                result = run_runtime(action, link)
                self.assertLeftAlone(result, provider)
                self.assertIn(f"[quenvex] the runtime folder {link} is a symbolic link", result.stderr)
                self.assertTrue((target / "keep-me").exists(), "the link's target was emptied")
                self.assertTrue(link.is_symlink())


class AShortRuntimeFolderOfTheCheckoutsOwn(RuntimeCase):
    """The runtime folder holds the sockets: a short path, one a checkout
    (two never share one), private to this user."""

    def test_each_checkout_has_a_short_folder_of_its_own(self):
        deep = self.root / ("a-folder-deep-down-" * 6)
        checkouts = [deep / "one", deep / "two"]
        for checkout in checkouts:
            checkout.mkdir(parents=True)
        (self.root / "link").symlink_to(checkouts[0])
        folder = {str(path): subprocess.run([sys.executable, RUN_RUNTIME, "folder", str(path)], capture_output=True,
                                            text=True, timeout=SCRIPT_LIMIT_S).stdout.strip()
                  for path in (*checkouts, self.root / "link")}
        self.assertNotEqual(folder[str(checkouts[0])], folder[str(checkouts[1])])
        self.assertEqual(folder[str(checkouts[0])], folder[str(self.root / "link")], "one checkout, two folders")
        self.assertGreater(len(os.fsencode(checkouts[0])), 107)
        for runtime in folder.values():
            self.assertLessEqual(len(os.fsencode(os.path.join(runtime, "quenvex", "provider.sock"))), 107, runtime)

    def test_prepare_makes_it_private_and_refuses_one_open_to_others(self):
        made = self.root / "made"
        result = run_runtime("prepare", made)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(made.stat().st_mode & 0o777, 0o700)
        self.runtime.chmod(0o755)
        (self.runtime / "keep-me").write_text("")
        result = run_runtime("prepare", self.runtime)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn(f"[quenvex] the runtime folder {self.runtime} is not a folder of this user closed to others",
                      result.stderr)
        self.assertTrue((self.runtime / "keep-me").exists(), "an open folder was used")


def pid_reuse(runtime: pathlib.Path) -> int:
    """Inside a pid namespace of its own: the provider ends on reset's SIGTERM
    while reset is held stopped, and a plain process takes its pid before
    reset goes on. Exits 0 when that process is left alone."""
    provider = start_holder(runtime / "quenvex" / "provider.pid", "--on-term", "ask")
    reset = start([sys.executable, RUN_RUNTIME, "reset", runtime], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                  env=provider_is(sys.executable))
    if provider.stdout.readline() != "term\n":
        print("reset did not signal the provider", file=sys.stderr)
        return 1
    os.kill(reset.pid, signal.SIGSTOP)
    provider.communicate("\n")
    # The next process of this namespace gets the pid after the one written here.
    pathlib.Path("/proc/sys/kernel/ns_last_pid").write_text(str(provider.pid - 1))
    successor = start(["sleep", SCRIPT_LIMIT_S * 2])
    os.kill(reset.pid, signal.SIGCONT)
    output, errors = reset.communicate(timeout=SCRIPT_LIMIT_S)
    status = successor.poll()
    end(successor)
    print(f"provider pid {provider.pid}, successor pid {successor.pid}, reset status {reset.returncode}\n"
          f"reset said: {output}{errors}")
    if successor.pid != provider.pid:
        print("the pid was not reused: nothing shown", file=sys.stderr)
        return 1
    if status is not None:
        print(f"the process that took the provider's pid was signalled (status {status})", file=sys.stderr)
        return 1
    return 0 if reset.returncode == 0 else 1


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "pid-reuse":
        sys.exit(pid_reuse(pathlib.Path(sys.argv[2])))
    if len(sys.argv) == 4 and sys.argv[1] == "hold-then-exec":
        hold_then_exec(sys.argv[2], sys.argv[3])
    unittest.main()
