"""Where one test run keeps the files its fixtures write (ports, addresses,
pids, logs): a folder of its own inside the configured one, named after the
ctest process that runs the fixtures and the tests. Two runs of one build
tree (two ctest processes) then never read or stop each other's peers.
Outside ctest (by hand, or scripts/run through run_peers.py) the configured
path is used as it is.

common/testing/test_run.h is the test programs' side of the same rule:
    DIR          -> DIR/run-<ctest pid>
    DIR/NAME     -> DIR/run-<ctest pid>/NAME
"""
import os
import pathlib
import shutil
import sys

RUN_PREFIX = "run-"
ANCESTORS_LOOKED_AT = 32


def _parent_and_name(pid: int):
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None, None
    name = stat[stat.index("(") + 1:stat.rindex(")")]
    return int(stat[stat.rindex(")") + 2:].split()[1]), name


def ctest_ancestor():
    """The pid of the nearest ctest process among this one's ancestors, or None."""
    pid = os.getppid()
    for _ in range(ANCESTORS_LOOKED_AT):
        if pid <= 1:
            return None
        parent, name = _parent_and_name(pid)
        if name == "ctest":
            return pid
        if parent is None:
            return None
        pid = parent
    return None


def run_folder(configured) -> pathlib.Path:
    """This run's folder of a fixture's configured folder."""
    run = ctest_ancestor()
    configured = pathlib.Path(configured)
    return configured / f"{RUN_PREFIX}{run}" if run else configured


def run_file(configured) -> pathlib.Path:
    """A file of a fixture's configured folder, in this run's folder of it."""
    configured = pathlib.Path(configured)
    return run_folder(configured.parent) / configured.name


def forget_ended_runs(configured) -> None:
    """Removes the run folders of ctest processes that have ended (the last
    run's stay for a look after a failure, until the next run)."""
    configured = pathlib.Path(configured)
    if not configured.is_dir():
        return
    for folder in configured.glob(f"{RUN_PREFIX}*"):
        pid = folder.name[len(RUN_PREFIX):]
        if pid.isdigit() and _parent_and_name(int(pid))[1] != "ctest":
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    # `test_run.py file PATH`: prints this run's path of a fixture's file,
    # for a test program that takes it as an argument.
    if len(sys.argv) == 3 and sys.argv[1] == "file":
        print(run_file(sys.argv[2]))
        sys.exit(0)
    print(__doc__, file=sys.stderr)
    sys.exit(2)
