#!/usr/bin/env python3
"""The in-app browser's peers (a ctest fixture): nginx serving test pages on
plain HTTP, and web_proxy.py standing in for the host's local proxy.

  browser_web_fixture.py start DIR   writes DIR/nginx.port, DIR/web_proxy.port;
                                     the proxy logs each request to DIR/requests.log
  browser_web_fixture.py stop DIR    stops both by their pids

Pages (reach them through the proxy as http://pages.quenvex.test:PORT/...):
  /a.html      "Page A", links to /b.html
  /b.html      "Page B"
  /slow.html   sent at 200 bytes a second (a load that stays running)
  /popup.html  tries to open a window from a script
"""
import pathlib
import socket
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from peer_process import fixture_main, nginx_main_context, start_peer, stop_peer  # noqa: E402

PAGES = {
    "a.html": '<html><head><title>Page A</title></head><body style="background:#e8f0ff">'
              '<h1>Page A</h1><a id="next" href="/b.html">to page B</a></body></html>',
    "b.html": '<html><head><title>Page B</title></head><body style="background:#fff0e0"><h1>Page B</h1></body></html>',
    "slow.html": "<html><head><title>Slow</title></head><body>" + "." * 40000 + "</body></html>",
    "popup.html": '<html><head><title>Popup</title></head><body><script>'
                  'document.title = window.open("/b.html") ? "opened" : "refused";</script></body></html>',
}


def nginx_config(directory: pathlib.Path, port: int) -> str:
    return nginx_main_context(directory, 64) + f"""
  default_type text/html;
  server {{
    listen 127.0.0.1:{port};
    root {directory}/www;
    location = /slow.html {{ limit_rate 200; }}
  }}
}}
"""


def answers(port: int) -> bool:
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as conn:
            conn.sendall(b"GET /b.html HTTP/1.0\r\n\r\n")
            return conn.recv(64).startswith(b"HTTP/1.1 200")
    except OSError:
        return False


def listens(port: int) -> bool:
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def start(directory: pathlib.Path) -> int:
    www = directory / "www"
    for sub in (www, directory / "tmp"):
        sub.mkdir(parents=True, exist_ok=True)
    for name, text in PAGES.items():
        (www / name).write_text(text)
    conf = directory / "nginx.conf"

    def nginx(port: int):
        conf.write_text(nginx_config(directory, port))
        return ["nginx", "-p", str(directory), "-c", str(conf), "-e", str(directory / "nginx.log")]

    status = start_peer(directory, "nginx", nginx, answers)
    if status != 0:
        return status
    log = directory / "requests.log"
    log.write_text("")
    return start_peer(directory, "web_proxy",
                      lambda port: [sys.executable, str(HERE / "web_proxy.py"), str(port), str(log)], listens)


def stop(directory: pathlib.Path) -> int:
    return stop_peer(directory, "web_proxy") | stop_peer(directory, "nginx")


if __name__ == "__main__":
    sys.exit(fixture_main(__doc__, start, stop))
