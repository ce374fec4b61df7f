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
It forwards to the pages' own ports on that host alone (those that
browser_web_fixture.py wrote in DIR, which therefore starts first): any other
address (the start page, a search, another service of this machine) gets its
own 403 "Filtered" answer before any lookup or connection, so no test reaches
the internet, whether the machine has a network or not, nor any other local
service.
"""
import pathlib
import socket
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from peer_process import start_peer, stop_peer  # noqa: E402
import test_run  # noqa: E402

NAME = "tinyproxy"


# The files in DIR naming the pages' ports: plain, TLS, and the one nothing
# listens on (for the proxy's own error page).
PAGE_PORT_FILES = ("nginx.port", "nginx_tls.port", "refused.port")


def pages_filter(ports) -> str:
    """The addresses let through, as the filter sees them (whole URLs): a
    GET's "http://0.0.0.0:PORT/...", a CONNECT's "0.0.0.0:PORT"."""
    return rf"^(http://)?0\.0\.0\.0:({'|'.join(str(port) for port in ports)})(/|$)"


def page_ports(directory: pathlib.Path) -> list:
    try:
        return [int((directory / name).read_text()) for name in PAGE_PORT_FILES]
    except (OSError, ValueError):
        return []


def config(port: int, filter_file: pathlib.Path) -> str:
    # No ConnectPort line: the filter already holds CONNECT to the pages'
    # ports. No LogFile: with -d the log goes to the fixture's log.
    return f"""Port {port}
Listen 127.0.0.1
Timeout 20
MaxClients 64
LogLevel Info
DisableViaHeader Yes
FilterDefaultDeny Yes
Filter "{filter_file}"
FilterType ere
FilterURLs Yes
"""


def listens(port: int) -> bool:
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def start(directory: pathlib.Path, avoid: int = 0) -> int:
    conf, filter_file = directory / "tinyproxy.conf", directory / "tinyproxy.filter"
    ports = page_ports(directory)
    if not ports:
        print(f"no ports of the test pages in {directory}: start browser_web_fixture.py there first",
              file=sys.stderr)
        return 1
    filter_file.write_text(pages_filter(ports) + "\n")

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
