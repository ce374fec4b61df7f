"""The test node as a ctest fixture ("test_node"): quenvex-testnode on a free
loopback port with the VLESS relay, the public resolvers' port 53 sent to
the unbound fixture and the test API host's port 443 to the nginx fixture.

    node_fixture.py start DIR NODE_BINARY UNBOUND_PORT_FILE NGINX_PORT_FILE
    node_fixture.py stop DIR

Writes DIR/quenvex-testnode.port; the node itself writes DIR/node.addr
("127.0.0.1:PORT"), whole at once. The node's key and user id are the test
values below; a client names them in its server-groups JSON.
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
from peer_process import fixture_main, start_peer, stop_peer  # noqa: E402
import whole_file  # noqa: E402

NAME = "quenvex-testnode"
KEY = "a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0"
USER = "0123456789abcdef0123456789abcdef"
API_HOST = "api.quenvex.test"


def port_in(file: str) -> int:
    return int(pathlib.Path(file).read_text().strip())


def start(directory: pathlib.Path, binary: str, unbound_port_file: str, nginx_port_file: str) -> int:
    unbound, nginx = port_in(unbound_port_file), port_in(nginx_port_file)
    addr_file = directory / "node.addr"

    def command(port: int):
        addr_file.unlink(missing_ok=True)
        return [binary, "--listen", f"127.0.0.1:{port}", "--key", KEY, "--user", USER,
                "--remap", f"1.1.1.1:53=127.0.0.1:{unbound}", "--remap", f"8.8.8.8:53=127.0.0.1:{unbound}",
                "--remap", f"{API_HOST}:443=127.0.0.1:{nginx}", "--port-file", str(addr_file)]

    # Ready once the node has written its whole address (an empty or cut
    # file is a node still writing it).
    return start_peer(directory, NAME, command,
                      lambda port: whole_file.read(addr_file, str.strip) == f"127.0.0.1:{port}")


def stop(directory: pathlib.Path) -> int:
    return stop_peer(directory, NAME)


if __name__ == "__main__":
    sys.exit(fixture_main(__doc__, start, stop, start_args=3, run_files=(1, 2)))
