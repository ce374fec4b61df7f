#!/usr/bin/env python3
"""The browser tests' proxy lets through the test pages' host alone: every
other host, by GET or CONNECT, gets tinyproxy's own 403 "Filtered" answer,
and the proxy never looks it up nor connects to it. A tinyproxy of the
fixture's configuration, in a folder of its own, in front of a page server
on loopback (reached as 0.0.0.0, as the tests reach theirs).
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
        cls.pages = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
        threading.Thread(target=cls.pages.serve_forever, daemon=True).start()
        if tinyproxy_fixture.start(cls.folder) != 0:
            raise AssertionError("tinyproxy did not start")
        cls.proxy = int((cls.folder / "tinyproxy.port").read_text())
        cls.page_port = cls.pages.server_address[1]

    @classmethod
    def tearDownClass(cls):
        tinyproxy_fixture.stop_peer(cls.folder, tinyproxy_fixture.NAME)
        cls.pages.shutdown()
        cls.pages.server_close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def log(self) -> str:
        return (self.folder / "tinyproxy.log").read_text()

    def test_other_hosts_are_refused_by_the_proxy_itself(self):
        cases = [
            ("www.google.com", "CONNECT www.google.com:443 HTTP/1.1\r\nHost: www.google.com:443\r\n\r\n"),
            ("example.invalid", "GET http://example.invalid/ HTTP/1.1\r\nHost: example.invalid\r\n\r\n"),
            ("0.0.0.0.example.invalid",
             "GET http://0.0.0.0.example.invalid/ HTTP/1.1\r\nHost: 0.0.0.0.example.invalid\r\n\r\n"),
            # Loopback by another name leads to the machine's other services, not the pages.
            ("127.0.0.1", f"CONNECT 127.0.0.1:{self.page_port} HTTP/1.1\r\n\r\n"),
        ]
        for host, request in cases:
            with self.subTest(host=host):
                answer = ask(self.proxy, request)
                self.assertTrue(answer.startswith(b"HTTP/1.1 403 Filtered\r\n"), answer[:200])
                self.assertIn(b"tinyproxy", answer)
                refused = f'Proxying refused on filtered domain "{host}"'
                deadline = time.monotonic() + WAIT_S
                while refused not in self.log() and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertIn(refused, self.log())
                self.assertNotIn(f"opening connection to {host}:", self.log())

    def test_the_pages_host_is_let_through(self):
        got = ask(self.proxy, f"GET http://0.0.0.0:{self.page_port}/a.html HTTP/1.1\r\n"
                              f"Host: 0.0.0.0:{self.page_port}\r\nConnection: close\r\n\r\n")
        self.assertTrue(got.startswith(b"HTTP/1.0 200"), got[:200])
        tunnel = ask(self.proxy, f"CONNECT 0.0.0.0:{self.page_port} HTTP/1.1\r\n\r\n")
        self.assertTrue(tunnel.startswith(b"HTTP/1.0 200 Connection established"), tunnel[:200])


if __name__ == "__main__":
    unittest.main()
