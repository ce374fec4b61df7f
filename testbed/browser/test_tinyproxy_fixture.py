#!/usr/bin/env python3
"""The browser tests' proxy lets through the test pages' own ports alone:
every other address, by GET or CONNECT, another host or another service of
this machine, gets tinyproxy's own 403 "Filtered" answer, and the proxy never
looks it up nor connects to it. A tinyproxy of the fixture's configuration,
in a folder of its own, in front of page servers on loopback (reached as
0.0.0.0, as the tests reach theirs) and of another local service.
"""
import http.server
import os
import pathlib
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent))
import peer_process  # noqa: E402
import test_run  # noqa: E402
import tinyproxy_fixture  # noqa: E402

WAIT_S = 30.0
PAGE = b"<html><head><title>Page</title></head></html>"


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


def ask(proxy_port: int, request: str) -> bytes:
    """The proxy's answer head to one request."""
    with socket.create_connection(("127.0.0.1", proxy_port), timeout=WAIT_S) as conn:
        conn.sendall(request.encode())
        return peer_process.answer_head(conn)


class TinyproxyFilterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = pathlib.Path(tempfile.mkdtemp(prefix="tinyproxy-test-", dir=test_run.current_run()))
        # The pages (plain and "TLS"), and a service of this machine that is not a page.
        cls.servers = [http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page) for _ in range(3)]
        for server in cls.servers:
            threading.Thread(target=server.serve_forever, daemon=True).start()
        cls.page_port, cls.tls_port, cls.other_port = (server.server_address[1] for server in cls.servers)
        cls.refused_port = peer_process.free_port()
        for name, port in zip(tinyproxy_fixture.PAGE_PORT_FILES, (cls.page_port, cls.tls_port, cls.refused_port)):
            (cls.folder / name).write_text(str(port))
        if tinyproxy_fixture.start(cls.folder) != 0:
            raise AssertionError("tinyproxy did not start")
        cls.proxy = int((cls.folder / "tinyproxy.port").read_text())

    @classmethod
    def tearDownClass(cls):
        tinyproxy_fixture.stop_peer(cls.folder, tinyproxy_fixture.NAME)
        for server in cls.servers:
            server.shutdown()
            server.server_close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def log(self) -> str:
        return (self.folder / "tinyproxy.log").read_text()

    def test_other_addresses_are_refused_by_the_proxy_itself(self):
        page, other = self.page_port, f"0.0.0.0:{self.other_port}"
        cases = [  # what the filter sees, where it would connect, the request
            ("www.google.com:443", "www.google.com:443",
             "CONNECT www.google.com:443 HTTP/1.1\r\nHost: www.google.com:443\r\n\r\n"),
            ("http://example.invalid/", "example.invalid:80",
             "GET http://example.invalid/ HTTP/1.1\r\nHost: example.invalid\r\n\r\n"),
            (f"http://0.0.0.0.example.invalid:{page}/", f"0.0.0.0.example.invalid:{page}",
             f"GET http://0.0.0.0.example.invalid:{page}/ HTTP/1.1\r\nHost: 0.0.0.0.example.invalid:{page}\r\n\r\n"),
            # Loopback by another name leads to the machine's other services, not the pages.
            (f"127.0.0.1:{page}", f"127.0.0.1:{page}", f"CONNECT 127.0.0.1:{page} HTTP/1.1\r\n\r\n"),
            # The pages' host on the port of another service, or on one in the guise of a page's.
            (f"http://{other}/a.html", other, f"GET http://{other}/a.html HTTP/1.1\r\nHost: {other}\r\n\r\n"),
            (other, other, f"CONNECT {other} HTTP/1.1\r\n\r\n"),
            (f"0.0.0.0:{page}0", f"0.0.0.0:{page}0", f"CONNECT 0.0.0.0:{page}0 HTTP/1.1\r\n\r\n"),
            ("http://0.0.0.0/", "0.0.0.0:80", "GET http://0.0.0.0/ HTTP/1.1\r\nHost: 0.0.0.0\r\n\r\n"),
        ]
        for url, target, request in cases:
            with self.subTest(url=url):
                answer = ask(self.proxy, request)
                self.assertTrue(answer.startswith(b"HTTP/1.1 403 Filtered\r\n"), answer[:200])
                self.assertIn(b"tinyproxy", answer)
                refused = f'Proxying refused on filtered url "{url}"'
                deadline = time.monotonic() + WAIT_S
                while refused not in self.log() and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertIn(refused, self.log())
                self.assertNotIn(f"opening connection to {target}\n", self.log())

    def test_the_pages_ports_are_let_through(self):
        page = f"0.0.0.0:{self.page_port}"
        got = ask(self.proxy, f"GET http://{page}/a.html HTTP/1.1\r\nHost: {page}\r\nConnection: close\r\n\r\n")
        self.assertTrue(got.startswith(b"HTTP/1.0 200"), got[:200])
        tunnel = ask(self.proxy, f"CONNECT 0.0.0.0:{self.tls_port} HTTP/1.1\r\n\r\n")
        self.assertTrue(tunnel.startswith(b"HTTP/1.0 200 Connection established"), tunnel[:200])
        # The closed one is reached too: the proxy's own page says it could not connect.
        refused = f"0.0.0.0:{self.refused_port}"
        closed = ask(self.proxy, f"GET http://{refused}/ HTTP/1.1\r\nHost: {refused}\r\n\r\n")
        self.assertTrue(closed.startswith(b"HTTP/1.1 500 Unable to connect"), closed[:200])


if __name__ == "__main__":
    unittest.main()
