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
import pathlib
import socket
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
from peer_process import fixture_main, start_peer, stop_peer  # noqa: E402

NAME = "unbound"

ZONE = "quenvex.test."

# Test names. Addresses only look like loopback ones; nothing connects to them.
LOCAL_DATA = [
    # The test API origin's name (the certificate of testbed/pki names it).
    "api.quenvex.test. 300 IN A 127.0.0.1",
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
    conf = directory / "unbound.conf"

    def command(port: int):
        conf.write_text(config(directory, port))
        return [NAME, "-d", "-c", str(conf)]

    return start_peer(directory, NAME, command, answers)


def stop(directory: pathlib.Path) -> int:
    return stop_peer(directory, NAME)


if __name__ == "__main__":
    sys.exit(fixture_main(__doc__, start, stop))
