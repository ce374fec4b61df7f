#!/usr/bin/env python3
"""tinyproxy as the browser tests' local proxy (a ctest fixture), standing in
for the host's proxy: a real HTTP proxy that answers a target it cannot reach
with its own error page and tunnels HTTPS with CONNECT.

  tinyproxy_fixture.py start DIR     writes DIR/tinyproxy.port (DIR being, under
                                     ctest, this run's folder of it); its log (one
                                     "Request ...: GET http://..." or
                                     "... CONNECT host:port ..." line a
                                     request) is DIR/tinyproxy.log
  tinyproxy_fixture.py restart DIR   stops it and starts it on another port
  tinyproxy_fixture.py stop DIR      stops it (the port stays dead)

tinyproxy resolves names through the system, which knows no test names: the
tests address the local pages as 0.0.0.0, which Linux connects to the local
host, and which the web engine, unlike a loopback address, sends to its proxy.
That is the only host it forwards to: any other (the start page, a search)
gets its own 403 "Filtered" answer before any lookup or connection, so no
test reaches the internet, whether the machine has a network or not.
"""
import pathlib
import socket
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from peer_process import start_peer, stop_peer  # noqa: E402
import test_run  # noqa: E402

NAME = "tinyproxy"


# The test pages' host, as a whole host name (a CONNECT's too: its port is
# not part of what the filter sees).
PAGES_HOST_FILTER = r"^0\.0\.0\.0$"


def config(port: int, filter_file: pathlib.Path) -> str:
    # No ConnectPort line: CONNECT may reach any port (the tests' HTTPS pages
    # are on free ports). No LogFile: with -d the log goes to the fixture's log.
    # The filter lists the hosts let through, by name only (not whole URLs).
    return f"""Port {port}
Listen 127.0.0.1
Timeout 20
MaxClients 64
LogLevel Info
DisableViaHeader Yes
FilterDefaultDeny Yes
Filter "{filter_file}"
FilterType ere
FilterURLs No
"""


def listens(port: int) -> bool:
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def start(directory: pathlib.Path, avoid: int = 0) -> int:
    conf, filter_file = directory / "tinyproxy.conf", directory / "tinyproxy.filter"
    directory.mkdir(parents=True, exist_ok=True)
    filter_file.write_text(PAGES_HOST_FILTER + "\n")

    def command(port: int):
        conf.write_text(config(port, filter_file))
        return ["tinyproxy", "-d", "-c", str(conf)]

    if not avoid:
        return start_peer(directory, NAME, command, listens)
    # A restart moves: the old port is held while the new one is chosen.
    stop_peer(directory, NAME)
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as held:
        held.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        held.bind(("127.0.0.1", avoid))
        return start_peer(directory, NAME, command, listens)


def current_port(directory: pathlib.Path) -> int:
    try:
        return int((directory / f"{NAME}.port").read_text())
    except (OSError, ValueError):
        return 0


def main() -> int:
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "restart", "stop"):
        print(__doc__, file=sys.stderr)
        return 2
    # Under ctest, this run's folder of DIR, where the pages' fixture is too.
    command, directory = sys.argv[1], test_run.run_folder(pathlib.Path(sys.argv[2]).resolve())
    if command == "stop":
        return stop_peer(directory, NAME)
    old = current_port(directory) if command == "restart" else 0
    return start(directory, avoid=old)


if __name__ == "__main__":
    sys.exit(main())
