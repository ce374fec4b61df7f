"""Where one test run keeps the files its fixtures write (ports, addresses,
pids, logs), and how everything it started ends with it.

The run's folder is named in QUENVEX_TEST_RUN_DIR, which the fixtures and
the tests inherit from the ctest that runs them. Whoever starts ctest may
name it, as an empty folder of its own (scripts/test makes one with mktemp
under BUILD/test-runs); a bare ctest makes a fresh one there itself. Either
way ctest runs `begin` when it reads its list of tests
(testbed/test_run.cmake), so two ctest runs at once, in one pid namespace or
two, never share a folder. The run's temporary folder (TMPDIR) is a short
one of its own, /tmp/quenvex-run-XXXXXXXX, linked as RUN/tmp (sockets made
there must fit 108 bytes). Outside ctest (a fixture or a test program by
hand, scripts/run) the configured paths are used as they are.

A fixture's configured folder DIR becomes RUN/<last name of DIR>, so the
fixtures' folders have last names of their own:
    DIR       -> RUN/<name of DIR>
    DIR/NAME  -> RUN/<name of DIR>/NAME
common/testing/test_run.h is the test programs' side of the same rule.

Everything a run started ends with it: `begin` records the run's owner (the
ctest: pid, start time, pid namespace) and the run's mark (its temporary
folder, which only this ctest hands on as QUENVEX_TEST_RUN_MARK and TMPDIR)
in RUN/owner, takes the run's lock (RUN/run.lock) and leaves a keeper
holding it, which waits for the owner to end, however it ends (finished,
Ctrl-C, killed), and then stops every process of the run
(testbed/run_sweep.py) and removes its temporary folder. The owner is the
ctest that holds the lock test_run.cmake takes for `begin`: a ctest killed
before `begin` looked has no run at all. A later `begin` under the same
root removes the folders of ended runs (no keeper holds the lock and the
owner is gone), stopping what still runs of them first, by the recorded
mark; the last run's folder stays for a look until then.

    test_run.py begin ROOT OWNER_LOCK
                             claims QUENVEX_TEST_RUN_DIR, or a new folder
                             ROOT/run-XXXXXX when it is unset, for the
                             ctest that is this process's parent and holds
                             an fcntl lock on OWNER_LOCK; prints the folder
                             and then the run's temporary folder
    test_run.py file PATH    prints this run's path of a fixture's file
"""
import contextlib
import dataclasses
import fcntl
import os
import pathlib
import select
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import typing

import file_lock
import run_sweep

RUN_DIR_VARIABLE = "QUENVEX_TEST_RUN_DIR"
RUN_PREFIX = "run-"
LOCK_NAME = "run.lock"
OWNER_NAME = "owner"
TEMPORARY_LINK = "tmp"
TEMPORARY_PREFIX = "quenvex-run-"
KEEPER_LOG = "keeper.log"
BEGIN_LOCK = ".begin.lock"
OWNER_LOCK_PREFIX = ".ctest-"
OWNER_LOCK_STALE_S = 600
FLOCK_FORMAT = "hhqqi4x"


def current_run() -> typing.Optional[pathlib.Path]:
    run = os.environ.get(RUN_DIR_VARIABLE)
    return pathlib.Path(run) if run else None


def run_folder(configured) -> pathlib.Path:
    """This run's folder of a fixture's configured folder."""
    run, configured = current_run(), pathlib.Path(configured)
    return run / configured.name if run else configured


def run_file(configured) -> pathlib.Path:
    """A file of a fixture's configured folder, in this run's folder of it."""
    configured = pathlib.Path(configured)
    return run_folder(configured.parent) / configured.name


@contextlib.contextmanager
def beginning(root: pathlib.Path):
    """One `begin` at a time under `root`: a folder being claimed is never
    taken for a left-over one."""
    path = root / BEGIN_LOCK
    path.touch()
    fd = file_lock.take(path, blocking=True)
    try:
        yield
    finally:
        os.close(fd)


def unfit(given: pathlib.Path) -> typing.Optional[str]:
    """Why a folder named from outside cannot be the run's (None: it can).
    Only an empty folder of this user's, or none yet, holds nothing the run
    would take for its own."""
    try:
        found = os.lstat(given)
    except FileNotFoundError:
        return None
    if not stat.S_ISDIR(found.st_mode):
        return "is no folder (or a symbolic link)"
    if found.st_uid != os.geteuid():
        return "is another user's"
    if any(given.iterdir()):
        return "is not empty: give each run an empty folder of its own, or none"
    return None


def claim(run: pathlib.Path) -> int:
    """Takes the lock of the fresh run folder `run`. The lock file is put in
    place already locked, so a sweep never sees a claimed folder free."""
    run.mkdir(mode=0o700, parents=True, exist_ok=True)
    fd, fresh = tempfile.mkstemp(prefix=".lock-", dir=run)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        os.link(fresh, run / LOCK_NAME)
    finally:
        os.unlink(fresh)
    return fd


def read_owner(run: pathlib.Path) -> typing.Optional[run_sweep.Owner]:
    try:
        return run_sweep.Owner.from_json((run / OWNER_NAME).read_text())
    except (OSError, ValueError, TypeError, KeyError):
        return None


def temporary_of(run: pathlib.Path) -> typing.Optional[pathlib.Path]:
    """The run's temporary folder, when RUN/tmp links to one of this user's
    made for a run."""
    try:
        target = pathlib.Path(os.readlink(run / TEMPORARY_LINK))
        found = os.lstat(target)
    except OSError:
        return None
    if (target.is_absolute() and target.name.startswith(TEMPORARY_PREFIX)
            and stat.S_ISDIR(found.st_mode) and found.st_uid == os.geteuid()):
        return target
    return None


def end_run(run: pathlib.Path, owner: typing.Optional[run_sweep.Owner]) -> typing.List[str]:
    """Stops what still runs of the ended run and removes its temporary folder."""
    temporary = temporary_of(run)
    stopped = run_sweep.sweep(run, owner)
    if temporary is not None:
        shutil.rmtree(temporary, ignore_errors=True)
    return stopped


def _forget_locked(run: pathlib.Path) -> None:
    fd = file_lock.take(run / LOCK_NAME)
    if fd is None:
        return  # its keeper holds it: the run goes on, or is being ended
    try:
        owner = read_owner(run)
        if owner is not None and run_sweep.owner_lives(owner):
            return  # its keeper is gone, but not the run
        end_run(run, owner)
        shutil.rmtree(run, ignore_errors=True)
    finally:
        os.close(fd)


def _forget_unclaimed(run: pathlib.Path) -> None:
    """A folder that was never claimed, or made again by a process of a run
    after it had gone: removed once no live process names it (none is
    stopped: a folder given from outside is in its caller's environment)."""
    if not run_sweep.carrying([f"{RUN_DIR_VARIABLE}={run}".encode()]):
        shutil.rmtree(run, ignore_errors=True)


def forget_ended_runs(root: pathlib.Path, current: pathlib.Path) -> None:
    """Removes the folders of ended runs under `root`, after stopping what
    still runs of them."""
    for run in root.glob(f"{RUN_PREFIX}*"):
        if run == current or run.is_symlink() or not run.is_dir():
            continue
        try:
            if (run / LOCK_NAME).exists():
                _forget_locked(run)
            else:
                _forget_unclaimed(run)
        except OSError:
            continue


def _claim_folder(root: pathlib.Path, given: typing.Optional[pathlib.Path]):
    """The run's folder and the descriptor of its lock, or a reason to refuse."""
    with beginning(root):
        if given is not None:
            reason = unfit(given)
            if reason:
                return None, None, f"{given} {reason}"
        run = (given or pathlib.Path(tempfile.mkdtemp(prefix=RUN_PREFIX, dir=root))).resolve()
        lock = claim(run)
        forget_ended_runs(root, run)
        forget_owner_locks(root)
    return run, lock, None


def lock_holder(path: pathlib.Path) -> typing.Optional[int]:
    """The pid of the process holding an fcntl lock on `path` (as CMake's
    file(LOCK) takes one), or None when none does."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError:
        return None
    try:
        # struct flock: l_type, l_whence, l_start, l_len, l_pid (and padding).
        query = struct.pack(FLOCK_FORMAT, fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
        kind, _, _, _, pid = struct.unpack(FLOCK_FORMAT, fcntl.fcntl(fd, fcntl.F_GETLK, query))
    finally:
        os.close(fd)  # this process holds no lock of its own there, so none goes
    return pid if kind != fcntl.F_UNLCK and pid > 0 else None


def the_ctest(owner_lock: pathlib.Path):
    """A pidfd of the ctest that began this run and its record, or None: the
    ctest is this process's parent and still holds `owner_lock`. Once that
    ctest has gone its lock has too, so the reaper that took over as parent
    never passes for it."""
    pid = os.getppid()
    if lock_holder(owner_lock) != pid:
        return None, None
    try:
        owner_fd = os.pidfd_open(pid)
    except OSError:
        return None, None
    # Still the holder once the pidfd is open: the pidfd is of that ctest.
    owner = run_sweep.describe(pid)
    if lock_holder(owner_lock) != pid or owner is None:
        os.close(owner_fd)
        return None, None
    return owner_fd, owner


def forget_owner_locks(root: pathlib.Path) -> None:
    """Removes the owner locks of ctests that were killed before their
    `begin` could (none holds them; a fresh one may not be locked yet)."""
    for path in root.glob(f"{OWNER_LOCK_PREFIX}*"):
        with contextlib.suppress(OSError):
            if lock_holder(path) is None and time.time() - path.stat().st_mtime > OWNER_LOCK_STALE_S:
                path.unlink()


def begin(root: pathlib.Path, owner_lock: pathlib.Path) -> int:
    owner_fd, owner = the_ctest(owner_lock)
    # Known or gone, the ctest needs its lock file no more.
    owner_lock.unlink(missing_ok=True)
    if owner is None:
        print("the ctest that began this run has ended: the run does not start", file=sys.stderr)
        return 1
    given = current_run()
    if given and not given.is_absolute():
        # ctest moves into the build tree: a relative path would name another folder.
        print(f"{RUN_DIR_VARIABLE} must be an absolute path", file=sys.stderr)
        return 1
    root.mkdir(parents=True, exist_ok=True)
    run, lock, refusal = _claim_folder(root, given)
    if refusal:
        print(f"{RUN_DIR_VARIABLE}: {refusal}", file=sys.stderr)
        return 1
    temporary = pathlib.Path(tempfile.mkdtemp(prefix=TEMPORARY_PREFIX))
    # As /tmp is: tests that run a program as another user name folders in it.
    temporary.chmod(0o1777)
    (run / TEMPORARY_LINK).symlink_to(temporary)
    # The run's mark, kept with its owner: the run is swept by it alone.
    (run / OWNER_NAME).write_text(dataclasses.replace(owner, mark=str(temporary)).to_json())
    # The keeper carries this run's marks only, not those of a run that
    # started this ctest: an outer run's sweep leaves it to end this one.
    environment = {**os.environ, RUN_DIR_VARIABLE: str(run), "TMPDIR": str(temporary),
                   run_sweep.MARK_VARIABLE: str(temporary)}
    with open(run / KEEPER_LOG, "a") as log:
        # Its own session: the Ctrl-C that stops ctest leaves the keeper to end the run.
        subprocess.Popen([sys.executable, __file__, "keep", str(run), str(owner_fd)],
                         stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(lock, owner_fd),
                         env=environment, start_new_session=True)
    print(run)
    print(temporary)
    return 0


def keep(run: pathlib.Path, owner_fd: int) -> int:
    """The keeper: holds the run's lock (inherited) while the owner lives,
    then ends the run."""
    select.select([owner_fd], [], [])
    owner = read_owner(run)
    stopped = end_run(run, owner)
    print(f"the run's owner (pid {owner.pid if owner else '?'}) ended; stopped: {', '.join(stopped) or 'none'}",
          flush=True)
    return 0


def main(argv) -> int:
    if len(argv) == 3 and argv[1] == "file":
        print(run_file(argv[2]))
        return 0
    if len(argv) == 4 and argv[1] == "begin":
        return begin(pathlib.Path(argv[2]), pathlib.Path(argv[3]))
    if len(argv) == 4 and argv[1] == "keep":
        return keep(pathlib.Path(argv[2]), int(argv[3]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
