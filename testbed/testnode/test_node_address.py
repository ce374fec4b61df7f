#!/usr/bin/env python3
"""The test node's address file is never seen empty or cut short: the node
puts it in place whole, and the fixture takes the node as ready only once
the whole address is there, even from a node that writes it in steps.

  test_node_address.py NODE_BINARY [unittest arguments]
"""
import ctypes
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE))
import node_fixture  # noqa: E402
import peer_process  # noqa: E402

NODE = ""  # from the command line
KEY = "a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0"
WAIT_S = 30.0

IN_MODIFY, IN_CLOSE_WRITE, IN_MOVED_TO, IN_CREATE = 0x2, 0x8, 0x80, 0x100
EVENT = struct.Struct("iIII")  # wd, mask, cookie, len; then the name

# A node that creates its address file first and fills it a while later.
SLOW_WRITER = """#!{python}
import sys, time
arguments = dict(zip(sys.argv[1::2], sys.argv[2::2]))
with open(arguments["--port-file"], "w") as file:
    file.flush()
    time.sleep(1)
    file.write(arguments["--listen"] + "\\n")
time.sleep(600)
"""


class Inotify:
    """What happens to the names in one folder, as the kernel tells it."""

    def __init__(self, folder: pathlib.Path):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, os.fsencode(folder),
                                                 IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def events(self):
        """(name, mask) of each event so far."""
        data = b""
        while True:
            try:
                data += os.read(self.fd, 65536)
            except BlockingIOError:
                break
        events, at = [], 0
        while at < len(data):
            _, mask, _, length = EVENT.unpack_from(data, at)
            name = data[at + EVENT.size:at + EVENT.size + length].rstrip(b"\0").decode()
            events.append((name, mask))
            at += EVENT.size + length
        return events

    def close(self):
        os.close(self.fd)


class TheAddressFileIsWhole(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="node-address-")
        self.addCleanup(folder.cleanup)
        self.folder = pathlib.Path(folder.name)

    def test_the_node_moves_its_whole_address_into_place(self):
        address = self.folder / "node.addr"
        watch = Inotify(self.folder)
        self.addCleanup(watch.close)
        node = subprocess.Popen([NODE, "--listen", "127.0.0.1:0", "--key", KEY, "--port-file", str(address)],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.addCleanup(lambda: (node.kill(), node.wait()))
        deadline = time.monotonic() + WAIT_S
        while not address.exists() and node.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)  # waits for the node: a poll, not a pause for sync
        node.terminate()
        node.wait(WAIT_S)
        self.assertRegex(address.read_text(), r"^127\.0\.0\.1:\d+\n$")
        # A file made under its own name and then filled is there empty in between.
        self.assertEqual([mask for name, mask in watch.events() if name == address.name], [IN_MOVED_TO])
        self.assertEqual(sorted(path.name for path in self.folder.iterdir()), [address.name], "a file left behind")

    def test_the_fixture_takes_the_node_as_ready_only_once_its_address_is_whole(self):
        node = self.folder / "bin" / node_fixture.NAME
        node.parent.mkdir()
        node.write_text(SLOW_WRITER.format(python=sys.executable))
        node.chmod(0o755)
        ports = []
        for name in ("unbound.port", "nginx.port"):
            (self.folder / name).write_text(str(peer_process.free_port()))
            ports.append(str(self.folder / name))
        directory = self.folder / "node"
        self.addCleanup(node_fixture.stop, directory)
        self.assertEqual(node_fixture.start(directory, str(node), *ports), 0)
        port = (directory / f"{node_fixture.NAME}.port").read_text()
        self.assertEqual((directory / "node.addr").read_text(), f"127.0.0.1:{port}\n")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    NODE = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]])
