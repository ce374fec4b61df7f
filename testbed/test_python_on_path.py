#!/usr/bin/env python3
"""Test programs that start Python helpers run the build's interpreter, not
the python3 first on PATH: a version manager's shim there can take seconds
to start on a loaded machine, longer than a test waits.

  test_python_on_path.py PROGRAM FILTER [PROGRAM FILTER ...]

Runs the cases FILTER of each GoogleTest PROGRAM with a python3 first on PATH
that notes each start of its own before it runs this interpreter. Passes when
every case passes and that python3 never started.
"""
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile


def main(arguments: list[str]) -> int:
    if not arguments or len(arguments) % 2:
        print(__doc__, file=sys.stderr)
        return 2
    failed = False
    with tempfile.TemporaryDirectory() as name:
        folder = pathlib.Path(name)
        starts = folder / "starts"
        shim = folder / "python3"
        shim.write_text(f"#!/bin/sh\necho \"$*\" >> {shlex.quote(str(starts))}\n"
                        f"exec {shlex.quote(sys.executable)} \"$@\"\n")
        shim.chmod(0o755)
        environment = dict(os.environ, PATH=f"{folder}{os.pathsep}{os.environ.get('PATH', '')}")
        for program, cases in zip(arguments[::2], arguments[1::2]):
            run = subprocess.run([program, f"--gtest_filter={cases}"], env=environment, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
            ran = re.search(r"^\[==========\] (\d+) tests? from .* ran\.", run.stdout, re.MULTILINE)
            if run.returncode != 0 or not ran or int(ran.group(1)) == 0:
                print(f"{program} {cases} failed (exit {run.returncode}):\n{run.stdout}")
                failed = True
        if starts.exists():
            print(f"the python3 first on PATH started:\n{starts.read_text()}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
