#!/usr/bin/env python3
"""A harmless stand-in for the tunnel provider in the tests of run_runtime.py:
it holds a lock on a file, as the provider holds one on its pid file, and
writes a pid there.

  pid_file_holder.py [--read] [--writes PID] [--on-term exit|ignore|ask]
                     (--pid-file PATH | --file PATH)

  --pid-file PATH  names the file as the program names the provider's pid
                   file; --file PATH holds it without naming it so
  --read           a read lock (default: a write lock, as the provider's)
  --writes PID     the pid written (default: its own)
  --on-term        on SIGTERM: exit (default), ignore, or ask: say "term"
                   and end only once a line comes on stdin

It says "ready" on stdout once the lock is held and the pid written.
"""
import argparse
import fcntl
import os
import signal
import sys


def hold(path: str, read: bool, pid: int) -> int:
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
    fcntl.lockf(fd, (fcntl.LOCK_SH if read else fcntl.LOCK_EX) | fcntl.LOCK_NB)
    os.ftruncate(fd, 0)
    os.pwrite(fd, f"{pid}\n".encode(), 0)
    return fd


def on_term_ask(*_):
    print("term", flush=True)
    sys.stdin.readline()
    os._exit(0)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--read", action="store_true")
    parser.add_argument("--writes", type=int, default=os.getpid())
    parser.add_argument("--on-term", choices=("exit", "ignore", "ask"), default="exit")
    named = parser.add_mutually_exclusive_group(required=True)
    named.add_argument("--pid-file")
    named.add_argument("--file")
    arguments = parser.parse_args()
    if arguments.on_term == "ignore":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    elif arguments.on_term == "ask":
        signal.signal(signal.SIGTERM, on_term_ask)
    hold(arguments.pid_file or arguments.file, arguments.read, arguments.writes)
    print("ready", flush=True)
    while True:
        signal.pause()


if __name__ == "__main__":
    sys.exit(main())
