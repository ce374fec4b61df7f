"""The HTTP/1.1 plumbing shared by the fake's two servers: request bodies
(Content-Length or chunked), answers, and holding a connection without
answering."""
import json
import select
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

POLL_S = 0.2


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, handler, service):
        self.service = service
        super().__init__(address, handler)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    @property
    def service(self):
        return self.server.service

    def handle_request(self) -> None:
        raise NotImplementedError

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_OPTIONS = lambda self: self.handle_request()

    def log_message(self, format, *args):
        sys.stderr.write(f"{self.server.server_address[1]} {format % args}\n")

    def read_body(self) -> bytes:
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            return self._read_chunked()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _read_chunked(self) -> bytes:
        chunks = []
        while True:
            size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
            if size == 0:
                while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass  # trailer fields
                return b"".join(chunks)
            chunks.append(self.rfile.read(size))
            self.rfile.readline()

    def send(self, status: int, body: bytes, content_type="application/json", headers=()) -> None:
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def send_json(self, status: int, value) -> None:
        self.send(status, json.dumps(value).encode())

    def hold_until_gone(self, stopping: threading.Event) -> None:
        """Never answers: waits until the client closes or the server stops."""
        self.close_connection = True
        while not stopping.is_set():
            readable, _, _ = select.select([self.connection], [], [], POLL_S)
            if readable and not self._still_open():
                return

    def _still_open(self) -> bool:
        try:
            return bool(self.connection.recv(65536))
        except OSError:
            return False
