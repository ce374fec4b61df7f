#!/usr/bin/env python3
"""The fake REST API of the service, for the end-to-end tests and the demo.

  fakeapi.py [--port P] [--control-port C] [--port-file F] [--control-port-file G]
             [--state-file S]

Two plain-HTTP servers on 127.0.0.1 (port 0: a free one): the API (nginx
proxies /api/ and /mirror/ to it over HTTPS) and the control API that tests
use to script answers, read the request log and the e-mailed codes. Keys are
made at start, or with --state-file taken from that file when it exists; the
keys, accounts and linked devices are then saved there after every request
(see state.py). E-mail codes are printed as "code for <email>: <code>".
SIGINT or SIGTERM stops it.
"""
import argparse
import base64
import json
import os
import pathlib
import signal
import sys
import threading
import time
from urllib.parse import parse_qs, urlsplit

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import api_routes  # noqa: E402
import control_routes  # noqa: E402
from account_extras import AccountExtras  # noqa: E402
from accounts import AccountBook  # noqa: E402
from http_base import Handler, Server  # noqa: E402
from scripts import RequestLog, Scripts  # noqa: E402
from state import StateFile  # noqa: E402
from tokens import DeviceSecrets, SessionTokens  # noqa: E402
from vpn_routes import VpnCredentials  # noqa: E402
from ai_routes import AiBook  # noqa: E402

HOST = "127.0.0.1"


def announce(line: str) -> None:
    print(line, flush=True)


class Service:
    """Everything both servers share; keys live as long as the process, or as
    the state file when there is one."""

    def __init__(self, state_file: StateFile = None):
        saved = state_file.load() if state_file else None
        self.state_file = state_file
        self.sessions = SessionTokens(bytes.fromhex(saved["session_key_hex"]) if saved else None)
        self.devices = DeviceSecrets(bytes.fromhex(saved["device_key_hex"]) if saved else None)
        self.accounts = AccountBook(self.sessions, announce)
        self.extras = AccountExtras(self.accounts)
        if saved:
            self.accounts.restore(saved["accounts"])
            self.extras.restore(saved["extras"])
        self.mirror_directory = None  # the encrypted directory GET /mirror/.../cfg.enc answers
        self.vpn = VpnCredentials()
        self.ai = AiBook()
        if saved:
            self.ai.restore(saved.get("ai", {}))  # absent from a file of an older fake
        self.ai.on_change = self.save
        self.scripts = Scripts()
        self.log = RequestLog()
        self.stopping = threading.Event()

    def reset(self) -> None:
        self.accounts.reset()
        self.extras.reset()
        self.scripts.clear()
        self.log.clear()
        self.devices.reset_ttl()
        self.vpn.reset()
        self.ai.reset()
        self.mirror_directory = None

    def save(self) -> None:
        if self.state_file:
            self.state_file.save(self)


def script_body(script: dict) -> bytes:
    if "body_b64" in script:
        return base64.b64decode(script["body_b64"])
    body = script.get("body")
    if body is None:
        return b""
    return body.encode() if isinstance(body, str) else json.dumps(body).encode()


class ApiHandler(Handler):
    def handle_request(self) -> None:
        path = urlsplit(self.path).path
        request = api_routes.Request(self.command, path, list(self.headers.items()), self.read_body(),
                                     urlsplit(self.path).query)
        self.service.log.add(self.command, self.path, request.headers, request.body)
        script = self.service.scripts.take(self.command, path)
        if script is not None:
            self.answer_script(script)
        elif self.command == "GET" and path.startswith("/mirror/") and self.service.mirror_directory is not None:
            self.send(200, self.service.mirror_directory, "application/octet-stream")
        else:
            answer = api_routes.answer(self.service, request, int(time.time()))
            self.service.save()
            self.send_json(*answer)

    def answer_script(self, script: dict) -> None:
        if self.service.stopping.wait(script.get("delay_ms", 0) / 1000):
            return
        if script.get("silent"):
            self.hold_until_gone(self.service.stopping)
            return
        self.send(script.get("status", 200), script_body(script), script.get("content_type", "application/json"),
                  script.get("headers", ()))


class ControlHandler(Handler):
    def handle_request(self) -> None:
        target = urlsplit(self.path)
        route = control_routes.ROUTES.get((self.command, target.path))
        raw = self.read_body()
        if route is None:
            self.send_json(404, {"error": "not_found"})
            return
        try:
            body = json.loads(raw) if raw.strip() else {}
            answer = route(self.service, parse_qs(target.query), body)
            self.service.save()
            self.send_json(*answer)
        except (ValueError, control_routes.ControlError) as failure:
            self.send_json(400, {"error": str(failure)})


def write_atomically(path: str, text: str) -> None:
    temporary = f"{path}.tmp"
    pathlib.Path(temporary).write_text(text)
    os.replace(temporary, path)


def serve(server: Server) -> threading.Thread:
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return thread


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--control-port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--control-port-file")
    parser.add_argument("--state-file")
    return parser.parse_args(argv)


def main(argv) -> int:
    arguments = parse_arguments(argv)
    service = Service(StateFile(arguments.state_file) if arguments.state_file else None)
    api = Server((HOST, arguments.port), ApiHandler, service)
    control = Server((HOST, arguments.control_port), ControlHandler, service)
    for signal_number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(signal_number, lambda *_: service.stopping.set())
    threads = [serve(api), serve(control)]
    api_port, control_port = api.server_address[1], control.server_address[1]
    if arguments.port_file:
        write_atomically(arguments.port_file, str(api_port))
    if arguments.control_port_file:  # last: the fixture waits for this one
        write_atomically(arguments.control_port_file, str(control_port))
    announce(f"fake API on {HOST}:{api_port}, control on {HOST}:{control_port}")
    while not service.stopping.wait(1):
        pass
    for server, thread in zip((api, control), threads):
        server.shutdown()
        thread.join()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
