"""The AI routes of the fake: each account's private AI server (missing ->
provisioning for a set time -> ready), its model level, weekly usage, the
skills catalogue and the installed skills, and the AI server's own HTTPS
gateway (port 18800 on a loopback address, certificate from the test AI CA),
which the control API starts. Everything lives in one AiBook on the service.

Control routes (see control_routes.ROUTES):
  POST /ai/settings   {"irc": {...}?, "nickname"?, "gateway_address"?,
                       "provision_s"?, "install_delay_ms"?, "failing_skills"?,
                       "buckets"?, "weekly_limit"?}
  POST /ai/gateway    {"address", "cert", "key"}: serves the gateway there;
                      "address": "auto" draws a free one from the
                      certificate's loopback block (see start_gateway);
                      answers {"ok", "address"}
  POST /ai/gateway-script {"status", "times"?}: the next gateway answers
  GET  /ai/gateway-log      what the gateways received
"""
import datetime
import errno
import hashlib
import ipaddress
import json
import random
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from cryptography import x509

import account_routes
from accounts import error

GATEWAY_PORT = 18800
LEVELS = ("lite", "standard", "advanced")
METHOD_NOT_ALLOWED = "method_not_allowed"
CATALOG = {
    "featured": [
        {"skill_id": "web-research", "name": "Web research", "description": "Searches and summarises the web.",
         "install_target": "clawhub:web-research", "category": "research", "featured": True},
    ],
    "all": [
        {"skill_id": "web-research", "name": "Web research", "description": "Searches and summarises the web.",
         "install_target": "clawhub:web-research", "category": "research", "featured": True},
        {"skill_id": "stock-watch", "name": "Stock watch", "description": "Watches prices for you.",
         "category": None, "featured": False},
        {"skill_id": "", "name": "Nameless", "description": "Dropped by the client.", "featured": False},
    ],
}


class AiBook:
    def __init__(self):
        self.lock = threading.Lock()
        self.gateways = {}
        self.on_change = None  # called, outside the lock, after the gateway changed a server
        self.reset()

    def reset(self):
        with getattr(self, "lock", threading.Lock()):
            self.servers = {}      # email -> {"created_at", "level", "installed": {id: (status, at, error)}}
            self.settings = {"irc": {"host": "127.0.0.1", "port": 6697, "channel": "#openclaw"}, "nickname": None,
                             "gateway_address": "127.0.0.18", "provision_s": 0, "install_delay_ms": 300,
                             "failing_skills": [], "buckets": [], "weekly_limit": 10.0}
            self.gateway_log = []
            self.gateway_script = []

    # --- saved state: each account's AI server with its installed skills, and
    # the model levels; the settings, scripts and logs are the run's own ---

    def saved(self) -> dict:
        with self.lock:
            servers = {email: dict(server, installed={skill: list(entry) for skill, entry in
                                                      server["installed"].items()})
                       for email, server in self.servers.items()}
            return {"servers": servers, "levels": dict(self.settings.get("levels", {}))}

    def restore(self, state: dict) -> None:
        with self.lock:
            self.servers = {email: dict(server, installed={skill: tuple(entry) for skill, entry in
                                                           server.get("installed", {}).items()})
                            for email, server in state.get("servers", {}).items()}
            self.settings["levels"] = dict(state.get("levels", {}))

    @staticmethod
    def token_for(email: str) -> str:
        return "gw-" + hashlib.sha256(email.encode()).hexdigest()[:32]

    def email_for_token(self, token: str):
        return next((email for email in self.servers if self.token_for(email) == token), None)

    def status(self, email: str, now: float) -> dict:
        server = self.servers.get(email)
        if server is None:
            return {"status": "missing"}
        if now < server["created_at"] + self.settings["provision_s"]:
            return {"status": "provisioning", "created_at": server["created_at"]}
        irc = dict(self.settings["irc"])
        if self.settings["nickname"]:
            irc["nickname"] = self.settings["nickname"]
        return {"status": "ready", "created_at": server["created_at"], "irc": irc,
                "public_ipv4": self.settings["gateway_address"], "gateway_admin_token": self.token_for(email)}

    def installed(self, email: str, now: float) -> list:
        server = self.servers.get(email) or {"installed": {}}
        out = []
        for skill_id, (target, at) in server["installed"].items():
            done = now * 1000 >= at * 1000 + self.settings["install_delay_ms"]
            failing = skill_id in self.settings["failing_skills"]
            status = ("error" if failing else "installed") if done else "pending"
            out.append({"skill_id": skill_id, "status": status,
                        "last_error": "install script failed" if done and failing else None})
        return out


def book(service) -> AiBook:
    return service.ai


def signed_in(operation):
    def route(service, request, now: int):
        refusal, email = account_routes.auth_refusal(service, request, now)
        if refusal:
            return refusal
        with book(service).lock:
            return operation(book(service), email, request, time.time())
    return route


def get_status(ai, email, request, now):
    return 200, ai.status(email, now)


def create(ai, email, request, now):
    if email not in ai.servers:
        ai.servers[email] = {"created_at": int(now), "level": None, "installed": {}}
    return 200, ai.status(email, now)


def restart(ai, email, request, now):
    if email not in ai.servers:
        return error(404, "droplet_not_found")
    return 200, {"ok": True}


def delete(ai, email, request, now):
    if ai.servers.pop(email, None) is None:
        return error(404, "droplet_not_found")
    return 200, {"ok": True}


def monday(text: str):
    try:
        day = datetime.date.fromisoformat(text)
    except (TypeError, ValueError):
        return None
    return day if day.isoweekday() == 1 and len(text) == 10 else None


def weekly_usage(ai, email, request, now):
    query = dict(part.split("=", 1) for part in request.query.split("&") if "=" in part)
    start, end = monday(query.get("start")), monday(query.get("end"))
    if start is None or end is None or (end - start).days != 7:
        return error(400, "invalid_range")
    return 200, {"buckets": ai.settings["buckets"], "weekly_limit": ai.settings["weekly_limit"], "partial": False}


def get_level(ai, email, request, now):
    server = ai.servers.get(email) or {}
    return 200, {"level": server.get("level") or ai.settings.get("levels", {}).get(email)}


def put_level(ai, email, request, now):
    body = request.json()
    if not isinstance(body, dict) or body.get("level") not in LEVELS:
        return error(400, "invalid_level")
    ai.settings.setdefault("levels", {})[email] = body["level"]
    if email in ai.servers:
        ai.servers[email]["level"] = body["level"]
    return 200, {"level": body["level"]}


def catalog(ai, email, request, now):
    return 200, CATALOG


def installed(ai, email, request, now):
    return 200, {"skills": ai.installed(email, now)}


PATHS = {
    "/api/v1/ai/status": {"GET": get_status},
    "/api/v1/ai/droplets": {"POST": create},
    "/api/v1/ai/droplets/restart": {"POST": restart},
    "/api/v1/ai/droplets/delete": {"POST": delete},
    "/api/v1/ai/usage/weekly": {"GET": weekly_usage},
    "/api/v1/ai/model-level": {"GET": get_level, "PUT": put_level},
    "/api/v1/ai/skills/catalog": {"GET": catalog},
    "/api/v1/ai/skills/installed": {"GET": installed},
}


def not_allowed(service, request, now):
    return error(405, METHOD_NOT_ALLOWED)


ROUTES = {}
for path, methods in PATHS.items():
    for method in ("GET", "POST", "PUT", "DELETE", "PATCH"):
        ROUTES[(method, path)] = signed_in(methods[method]) if method in methods else not_allowed


# The AI server's gateway.

class GatewayHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def answer(self, status: int, value) -> None:
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.answer(405, {"error": METHOD_NOT_ALLOWED})

    def do_POST(self):
        ai = self.server.ai
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0") or 0))
        with ai.lock:
            status, value = self.answer_for(ai, raw)
        # Saved before the answer, so an installed skill outlives a restart right after it.
        if status == 200 and ai.on_change:
            ai.on_change()
        self.answer(status, value)

    def answer_for(self, ai: AiBook, raw: bytes):
        address = self.server.server_address[0]
        ai.gateway_log.append({"address": address, "path": self.path, "headers": [list(h) for h in self.headers.items()],
                               "body": raw.decode("utf-8", "replace")})
        scripted = ai.gateway_script.pop(0) if ai.gateway_script else None
        if scripted is not None:
            return scripted, {"error": "scripted"}
        scheme, _, token = self.headers.get("authorization", "").partition(" ")
        email = ai.email_for_token(token) if scheme == "Bearer" else None
        if email is None:
            return 401, {"error": "unauthorized"}
        if self.headers.get("Content-Type", "").partition(";")[0].strip().lower() != "application/json":
            return 415, {"error": "unsupported_media_type"}
        try:
            body = json.loads(raw)
        except ValueError:
            body = None
        server = ai.servers[email]
        if self.path == "/model-level" and isinstance(body, dict) and body.get("level") in LEVELS:
            server["applied_level"] = body["level"]
            return 200, {"ok": True}
        if self.path == "/skills/install" and isinstance(body, dict) and isinstance(body.get("skill_id"), str):
            server["installed"][body["skill_id"]] = (body.get("install_target"), time.time())
            return 200, {"ok": True}
        if self.path in ("/model-level", "/skills/install"):
            return 400, {"error": "bad_request"}
        return 404, {"error": "not_found"}


AUTO = "auto"
FIXED_BLOCK = ipaddress.ip_network("127.0.0.0/24")  # scripts/run's and the other peers' fixed addresses


def start_gateway(ai: AiBook, address: str, cert: str, key: str) -> str:
    """Serves the gateway on `address`, or with AUTO on a free address drawn
    from the certificate's own loopback block, and returns the address. The
    port is the product's, so two test runs at once only part by address."""
    with ai.lock:
        if address == AUTO:
            running = next((at for at, server in ai.gateways.items() if server.cert == cert), None)
            if running:
                return running
            return serve_on_free_address(ai, drawable_addresses(cert), cert, key)
        if address not in ai.gateways:
            serve_gateway(ai, address, cert, key)
        return address


def drawable_addresses(cert: str) -> list:
    with open(cert, "rb") as f:
        names = x509.load_pem_x509_certificate(f.read()).extensions.get_extension_for_class(x509.SubjectAlternativeName)
    addresses = [str(a) for a in names.value.get_values_for_type(x509.IPAddress)
                 if a.is_loopback and a not in FIXED_BLOCK]
    random.shuffle(addresses)
    return addresses


def serve_on_free_address(ai: AiBook, addresses: list, cert: str, key: str) -> str:
    for address in addresses:
        try:
            serve_gateway(ai, address, cert, key)
            return address
        except OSError as failure:
            if failure.errno != errno.EADDRINUSE:
                raise
    raise OSError(errno.EADDRINUSE, f"no free gateway address in {cert}")


def serve_gateway(ai: AiBook, address: str, cert: str, key: str) -> None:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = ThreadingHTTPServer((address, GATEWAY_PORT), GatewayHandler)
    server.daemon_threads = True
    server.ai = ai
    server.cert = cert
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    ai.gateways[address] = server
