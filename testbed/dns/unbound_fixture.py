#!/usr/bin/env python3
"""unbound as the DNS peer of the resolver's tests (a ctest fixture).

  unbound_fixture.py start DIR   writes DIR/unbound.conf, starts unbound on a
                                 free loopback port, waits until it answers,
                                 then writes the port to DIR/unbound.port
  unbound_fixture.py stop DIR    stops the unbound started from DIR by its pid

unbound runs in the foreground of its own session with no upstream: every
test name lives in the static zone quenvex.test. Its log stays in
DIR/unbound.log.
"""
import os
import pathlib
import signal
import socket
import struct
import subprocess
import sys
import time

ZONE = "quenvex.test."

# Test names. Addresses only look like loopback ones; nothing connects to them.
LOCAL_DATA = [
    "both.quenvex.test. 300 IN A 127.0.0.21",
    "both.quenvex.test. 300 IN A 127.0.0.20",
    "both.quenvex.test. 300 IN AAAA ::ffff:127.0.0.20",
    "both.quenvex.test. 300 IN AAAA ::1",
    "a-only.quenvex.test. 300 IN A 127.0.0.30",
    "aaaa-only.quenvex.test. 300 IN AAAA ::ffff:127.0.0.40",
    # unbound answers a local CNAME alone, without the target's records.
    "cname.quenvex.test. 300 IN CNAME both.quenvex.test.",
    "no-address.quenvex.test. 300 IN TXT no-addresses-here",
    "long-ttl.quenvex.test. 3600 IN A 127.0.0.50",
    "long-ttl.quenvex.test. 3600 IN AAAA ::ffff:127.0.0.50",
]

READY_WITHIN_S = 10.0
START_TRIES = 5


def free_port() -> int:
    """A port free for both UDP and TCP on 127.0.0.1 at this moment."""
    while True:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
            udp.bind(("127.0.0.1", 0))
            port = udp.getsockname()[1]
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as tcp:
                try:
                    tcp.bind(("127.0.0.1", port))
                except OSError:
                    continue
            return port


def config(directory: pathlib.Path, port: int) -> str:
    lines = [
        "server:",
        f"  interface: 127.0.0.1@{port}",
        "  do-daemonize: no",
        '  username: ""',
        '  chroot: ""',
        f'  directory: "{directory}"',
        '  pidfile: ""',
        "  use-syslog: no",
        "  log-queries: yes",
        "  verbosity: 1",
        "  do-ip6: no",
        '  module-config: "iterator"',
        "  access-control: 127.0.0.0/8 allow",
        '  local-zone: "." refuse',
        f'  local-zone: "{ZONE}" static',
    ]
    lines += [f'  local-data: "{d}"' for d in LOCAL_DATA]
    lines += ["remote-control:", "  control-enable: no", ""]
    return "\n".join(lines)


def query(name: str, qtype: int = 1) -> bytes:
    wire = struct.pack(">HHHHHH", 0x7E57, 0x0100, 1, 0, 0, 0)
    for label in name.rstrip(".").split("."):
        wire += bytes([len(label)]) + label.encode()
    return wire + b"\x00" + struct.pack(">HH", qtype, 1)


def answers(port: int) -> bool:
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(0.2)
        try:
            s.sendto(query("a-only." + ZONE), ("127.0.0.1", port))
            reply, _ = s.recvfrom(4096)
        except OSError:
            return False
    return len(reply) >= 12 and reply[:2] == b"\x7e\x57"


def start(directory: pathlib.Path) -> int:
    directory.mkdir(parents=True, exist_ok=True)
    port_file = directory / "unbound.port"
    port_file.unlink(missing_ok=True)
    stop(directory)
    log_path = directory / "unbound.log"
    with open(log_path, "w") as log:
        log.write("")
    for _ in range(START_TRIES):
        port = free_port()
        conf = directory / "unbound.conf"
        conf.write_text(config(directory, port))
        with open(log_path, "a") as log, open(os.devnull) as null:
            log.write(f"--- starting on port {port}\n")
            log.flush()
            proc = subprocess.Popen(["unbound", "-d", "-c", str(conf)], stdin=null, stdout=log, stderr=log,
                                    start_new_session=True)
        (directory / "unbound.pid").write_text(str(proc.pid))
        deadline = time.monotonic() + READY_WITHIN_S
        while time.monotonic() < deadline and proc.poll() is None:
            if answers(port):
                port_file.write_text(str(port))
                print(f"unbound ready on 127.0.0.1:{port} (pid {proc.pid}, log {log_path})")
                return 0
            time.sleep(0.05)
        stop(directory)  # lost the port to someone else, or too slow: try again
    print(f"unbound did not start; see {log_path}", file=sys.stderr)
    return 1


def is_unbound(pid: int) -> bool:
    try:
        return b"unbound" in pathlib.Path(f"/proc/{pid}/cmdline").read_bytes()
    except OSError:
        return False


def stop(directory: pathlib.Path) -> int:
    pid_file = directory / "unbound.pid"
    try:
        pid = int(pid_file.read_text())
    except (OSError, ValueError):
        return 0
    pid_file.unlink(missing_ok=True)
    (directory / "unbound.port").unlink(missing_ok=True)
    if not is_unbound(pid):
        return 0
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        try:
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done:
                return 0
        except ChildProcessError:
            if not is_unbound(pid):
                return 0
        time.sleep(0.05)
    os.kill(pid, signal.SIGKILL)
    return 0


def main() -> int:
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        print(__doc__, file=sys.stderr)
        return 2
    directory = pathlib.Path(sys.argv[2]).resolve()
    return start(directory) if sys.argv[1] == "start" else stop(directory)


if __name__ == "__main__":
    sys.exit(main())
