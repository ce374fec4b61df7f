"""Where one test run keeps the files its fixtures write (ports, addresses,
pids, logs), and how its peers end with it.

The run's folder is named in QUENVEX_TEST_RUN_DIR, which the fixtures and
the tests inherit from the ctest that runs them. Whoever starts ctest may
name it (scripts/test makes one with mktemp under BUILD/test-runs); a bare
ctest makes a fresh one there itself. Either way ctest runs `begin` when it
reads its list of tests (testbed/test_run.cmake), so two ctest runs at once,
in one pid namespace or two, never share a folder. Outside ctest (a fixture
or a test program by hand, scripts/run) the configured paths are used as
they are.

A fixture's configured folder DIR becomes RUN/<last name of DIR>, so the
fixtures' folders have last names of their own:
    DIR       -> RUN/<name of DIR>
    DIR/NAME  -> RUN/<name of DIR>/NAME
common/testing/test_run.h is the test programs' side of the same rule.

Peers end with their run: `begin` takes the run's lock (RUN/run.lock) and
leaves a keeper holding it, which waits for the ctest that owns the run to
end, however it ends (finished, Ctrl-C, killed), and then stops the peers
recorded in the folder (testbed/peer_record.py). A later `begin` under the
same root removes the folders of runs whose lock nobody holds, stopping any
peer still recorded there first; the last run's folder stays for a look
until then.

    test_run.py begin ROOT   claims QUENVEX_TEST_RUN_DIR, or a new folder
                             ROOT/run-XXXXXX when it is unset, for the
                             calling process (ctest); prints the folder
    test_run.py file PATH    prints this run's path of a fixture's file
"""
import errno
import fcntl
import os
import pathlib
import select
import shutil
import subprocess
import sys
import tempfile
import typing

import peer_record

RUN_DIR_VARIABLE = "QUENVEX_TEST_RUN_DIR"
RUN_PREFIX = "run-"
LOCK_NAME = "run.lock"
KEEPER_LOG = "keeper.log"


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


def _lock(path: pathlib.Path) -> typing.Optional[int]:
    """An open descriptor holding the exclusive lock of `path`, or None when
    another holds it."""
    fd = os.open(path, os.O_RDWR | os.O_CLOEXEC)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return fd
    except OSError as error:
        os.close(fd)
        if error.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
            return None
        raise


def claim(run: pathlib.Path) -> typing.Optional[int]:
    """Takes the lock of the run folder `run` (made if missing); None when a
    live run holds it. Peers a former, ended run left recorded there are
    stopped. The lock file is put in place already locked, so a sweep never
    sees a claimed folder free."""
    run.mkdir(parents=True, exist_ok=True)
    fd, fresh = tempfile.mkstemp(prefix=".lock-", dir=run)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        os.link(fresh, run / LOCK_NAME)
    except FileExistsError:
        os.close(fd)
        fd = _lock(run / LOCK_NAME)
        if fd is not None:
            peer_record.stop_all(run)
    finally:
        os.unlink(fresh)
    return fd


def forget_ended_runs(root: pathlib.Path) -> None:
    """Removes the folders of ended runs under `root`, each once its lock is
    ours, after stopping any peer still recorded there. A folder without a
    lock file has not been claimed yet and stays."""
    for run in root.glob(f"{RUN_PREFIX}*"):
        try:
            fd = _lock(run / LOCK_NAME)
        except OSError:
            continue
        if fd is None:
            continue
        try:
            peer_record.stop_all(run)
            shutil.rmtree(run, ignore_errors=True)
        finally:
            os.close(fd)


def begin(root: pathlib.Path) -> int:
    given = current_run()
    if given and not given.is_absolute():
        # ctest moves into the build tree: a relative path would name another folder.
        print(f"{RUN_DIR_VARIABLE} must be an absolute path", file=sys.stderr)
        return 1
    root.mkdir(parents=True, exist_ok=True)
    run = (given or pathlib.Path(tempfile.mkdtemp(prefix=RUN_PREFIX, dir=root))).resolve()
    lock = claim(run)
    if lock is None:
        print(f"{run} belongs to a test run that is still going: give this one another "
              f"{RUN_DIR_VARIABLE}, or none", file=sys.stderr)
        return 1
    forget_ended_runs(root)
    owner = os.getppid()
    # The caller waits for this command, so it lives while the pidfd is
    # opened; the parent being still the same afterwards proves it.
    owner_fd = os.pidfd_open(owner)
    if os.getppid() != owner:
        print("the process that began this run ended", file=sys.stderr)
        return 1
    with open(run / KEEPER_LOG, "a") as log:
        # Its own session: the Ctrl-C that stops ctest leaves the keeper to stop the peers.
        subprocess.Popen([sys.executable, __file__, "keep", str(run), str(owner), str(owner_fd)],
                         stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(lock, owner_fd),
                         start_new_session=True)
    print(run)
    return 0


def keep(run: pathlib.Path, owner: int, owner_fd: int) -> int:
    """The keeper: holds the run's lock (inherited) while the owner lives,
    then stops the run's peers."""
    select.select([owner_fd], [], [])
    stopped = peer_record.stop_all(run)
    print(f"the run's owner (pid {owner}) ended; peers still recorded: {', '.join(stopped) or 'none'}",
          flush=True)
    return 0


def main(argv) -> int:
    if len(argv) == 3 and argv[1] == "file":
        print(run_file(argv[2]))
        return 0
    if len(argv) == 3 and argv[1] == "begin":
        return begin(pathlib.Path(argv[2]))
    if len(argv) == 5 and argv[1] == "keep":
        return keep(pathlib.Path(argv[2]), int(argv[3]), int(argv[4]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
