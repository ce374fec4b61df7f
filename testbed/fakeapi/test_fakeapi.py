#!/usr/bin/env python3
"""What the application's end-to-end tests rely on in the fake REST API,
checked through the nginx origin as the application reaches it.

Environment: QUENVEX_FAKEAPI_DIR, QUENVEX_NGINX_PORT_FILE, QUENVEX_TEST_PKI_DIR.
The shared fake and nginx are looked up only by the cases that use them, so
the cases with fakes of their own run without those fixtures.
"""
import base64
import hashlib
import http.client
import json
import os
import pathlib
import select
import signal
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import test_run  # noqa: E402

CA = pathlib.Path(os.environ["QUENVEX_TEST_PKI_DIR"]) / "ca.pem"
KEY_HEX = "00112233445566778899aabbccddeeff" * 2
# Seconds a wait for a fake of a test's own to start or end may take at most:
# normally well under one, this only ends a hang.
HANG_BOUND = 60


def shared_fake() -> pathlib.Path:
    return test_run.run_folder(os.environ["QUENVEX_FAKEAPI_DIR"])


def shared_control_port() -> int:
    return int((shared_fake() / "control.port").read_text())


def nginx_port() -> int:
    return int(test_run.run_file(os.environ["QUENVEX_NGINX_PORT_FILE"]).read_text())


def b64url_decode(text: str) -> bytes:
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def control(method: str, path: str, body=None):
    connection = http.client.HTTPConnection("127.0.0.1", shared_control_port(), timeout=10)
    try:
        connection.request(method, path, body=None if body is None else json.dumps(body))
        answer = connection.getresponse()
        return answer.status, json.loads(answer.read())
    finally:
        connection.close()


def origin(method: str, path: str, headers=(), body=b""):
    """A request over HTTPS to nginx, headers sent exactly in the given order."""
    context = ssl.create_default_context(cafile=str(CA))
    connection = http.client.HTTPSConnection("127.0.0.1", nginx_port(), timeout=10, context=context)
    try:
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        for name, value in headers:
            connection.putheader(name, value)
        connection.endheaders(body)
        answer = connection.getresponse()
        return answer.status, answer.read()
    finally:
        connection.close()


def api(path: str, body: dict, device_secret: str = "", bearer: str = "", content_type="application/json"):
    headers = [("Host", "api.quenvex.test")]
    headers += [("Content-Type", content_type)] if content_type else []
    headers += [("X-Device-Auth", device_secret)] if device_secret else []
    headers += [("Authorization", f"Bearer {bearer}")] if bearer else []
    encoded = json.dumps(body).encode() if body is not None else b""
    method = "POST" if body is not None else "GET"
    status, raw = origin(method, path, headers + [("Content-Length", str(len(encoded)))], encoded)
    return status, json.loads(raw)


def straight_to_the_fake(path: str, body: dict, device_secret: str):
    """A POST to the fake itself, past nginx, which trims blanks around header values."""
    connection = http.client.HTTPConnection("127.0.0.1", int((shared_fake() / "fakeapi.port").read_text()), timeout=10)
    try:
        connection.request("POST", path, body=json.dumps(body),
                           headers={"Content-Type": "application/json", "X-Device-Auth": device_secret})
        answer = connection.getresponse()
        return answer.status, json.loads(answer.read())
    finally:
        connection.close()


def new_device_secret() -> str:
    status, answer = api("/api/v1/device-secret", {"device_id": "", "user_agent": "Quenvex/1.0 (test)"})
    assert status == 200, answer
    return answer["token"]


class EncryptedDirectory(unittest.TestCase):
    def test_opens_with_the_key_and_the_header_as_associated_data(self):
        plaintext = '{"groups":["ü"]}'
        status, answer = control("POST", "/make-directory", {"key_hex": KEY_HEX, "version": 258, "plaintext": plaintext})
        self.assertEqual(status, 200)
        data = base64.b64decode(answer["bytes_b64"])
        self.assertEqual(data[:4], b"QVSG")
        self.assertEqual(struct.unpack(">I", data[4:8])[0], 258)
        opened = AESGCM(bytes.fromhex(KEY_HEX)).decrypt(data[8:20], data[20:], data[:8])
        self.assertEqual(opened.decode("utf-8"), plaintext)


class DeviceSecret(unittest.TestCase):
    def test_verifies_against_the_written_public_key(self):
        with tempfile.TemporaryDirectory() as folder:
            status, _ = control("POST", "/write-assets",
                                {"dir": folder, "key_hex": KEY_HEX, "version": 1, "plaintext": "{}"})
            self.assertEqual(status, 200)
            key_hex = (pathlib.Path(folder) / "device_public_key.hex").read_text()
            self.assertTrue((pathlib.Path(folder) / "server_groups.enc").read_bytes().startswith(b"QVSG"))
        self.assertRegex(key_hex, r"^[0-9a-f]{64}\n$")
        payload, _, signature = new_device_secret().rpartition(".")
        Ed25519PublicKey.from_public_bytes(bytes.fromhex(key_hex)).verify(b64url_decode(signature), payload.encode())
        exp = json.loads(b64url_decode(payload))["exp"]
        self.assertIsInstance(exp, int)
        self.assertGreater(exp, time.time())


class Mirrors(unittest.TestCase):
    def test_serve_the_written_directory_when_asked_and_404_otherwise(self):
        plaintext = '[{"servers":[]}]'
        host = [("Host", "api.quenvex.test"), ("Content-Length", "0")]
        with tempfile.TemporaryDirectory() as folder:
            written = {"dir": folder, "key_hex": KEY_HEX, "version": 3, "plaintext": plaintext}
            self.assertEqual(control("POST", "/write-assets", dict(written, mirror=True))[0], 200)
            try:
                bundled = (pathlib.Path(folder) / "server_groups.enc").read_bytes()
                self.assertEqual(origin("GET", "/mirror/a/cfg.enc", host), (200, bundled))
                self.assertEqual(origin("GET", "/mirror/b/cfg.enc", host), (200, bundled))
            finally:
                self.assertEqual(control("POST", "/write-assets", written)[0], 200)
        self.assertEqual(origin("GET", "/mirror/a/cfg.enc", host), (404, b'{"error": "Not found."}'))


def first_line(process: subprocess.Popen, deadline: float) -> bytes:
    """The first line the process prints; b"" if it ends or the deadline passes first."""
    line = b""
    while not line.endswith(b"\n"):
        if not select.select([process.stdout], [], [], max(0, deadline - time.monotonic()))[0]:
            return b""
        byte = os.read(process.stdout.fileno(), 1)  # nothing past the line is taken
        if not byte:
            return b""
        line += byte
    return line


def start_fake(test: unittest.TestCase, folder: pathlib.Path, options=()):
    """A fake of the test's own, stopped at the test's end: (process, API port, control port)."""
    control_file = folder / "control.port"
    control_file.unlink(missing_ok=True)
    process = subprocess.Popen([sys.executable, str(pathlib.Path(__file__).resolve().parent / "fakeapi.py"),
                                "--port-file", str(folder / "api.port"), "--control-port-file", str(control_file),
                                *options], stdout=subprocess.PIPE)
    test.addCleanup(process.stdout.close)
    test.addCleanup(process.wait)
    test.addCleanup(process.kill)
    # Its first line comes once both port files are written whole and both servers answer.
    line = first_line(process, time.monotonic() + HANG_BOUND)
    test.assertTrue(line.startswith(b"fake API on "), f"the fake did not start: {line!r}")
    return process, int((folder / "api.port").read_text()), int(control_file.read_text())


class SavedState(unittest.TestCase):
    """With a state file, a second start of the fake still accepts the token
    and device secret of the first, and knows the account and its device."""

    def start_fake(self, folder: pathlib.Path, state: pathlib.Path):
        return start_fake(self, folder, ["--state-file", str(state)])

    @staticmethod
    def call(port: int, method: str, path: str, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        try:
            connection.request(method, path, body=None if body is None else json.dumps(body),
                               headers=dict({"Content-Type": "application/json"}, **(headers or {})))
            answer = connection.getresponse()
            return answer.status, json.loads(answer.read())
        finally:
            connection.close()

    def register(self, port: int, control_port: int):
        """A new account signed in on a new device: (email, device secret, session token)."""
        _, answer = self.call(port, "POST", "/api/v1/device-secret", {"device_id": "", "user_agent": "Q/1"})
        device = answer["token"]
        auth = {"X-Device-Auth": device}
        email = f"saved-{uuid.uuid4().hex}@example.com"
        self.assertEqual(self.call(port, "POST", "/api/v1/auth/register",
                                   {"email": email, "password": "password1"}, auth)[0], 200)
        code = self.call(control_port, "GET", f"/last-code?email={email}")[1]["code"]
        status, answer = self.call(port, "POST", "/api/v1/auth/verify-email", {"email": email, "code": code}, auth)
        self.assertEqual(status, 200, answer)
        return email, device, answer["token"]

    def test_keys_accounts_and_devices_outlive_a_restart(self):
        with tempfile.TemporaryDirectory() as name:
            folder, state = pathlib.Path(name), pathlib.Path(name) / "fakeapi-state.json"
            process, port, control_port = self.start_fake(folder, state)
            email, device, token = self.register(port, control_port)
            auth = {"X-Device-Auth": device}
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=HANG_BOUND), 0)
            self.assertEqual(list(folder.glob("*.tmp")), [])

            _, port, _ = self.start_fake(folder, state)
            signed_in = {"X-Device-Auth": device, "Authorization": f"Bearer {token}"}
            self.assertEqual(self.call(port, "GET", "/api/v1/auth/me", headers=signed_in)[1]["email"], email)
            status, devices = self.call(port, "GET", "/api/v1/devices", headers=signed_in)
            self.assertEqual((status, [entry["device_id"] for entry in devices["devices"]]),
                             (200, [hashlib.sha256(device.encode()).hexdigest()]))
            self.assertEqual(self.call(port, "GET", "/api/v1/user/dynamic-config", headers=signed_in)[0], 200)
            status, answer = self.call(port, "POST", "/api/v1/auth/login", {"email": email, "password": "password1"},
                                       auth)
            self.assertEqual(status, 200, answer)

    def test_the_ai_server_its_skills_and_model_level_outlive_a_restart(self):
        pki = pathlib.Path(os.environ["QUENVEX_TEST_PKI_DIR"])
        with tempfile.TemporaryDirectory() as name:
            folder, state = pathlib.Path(name), pathlib.Path(name) / "fakeapi-state.json"
            process, port, control_port = self.start_fake(folder, state)
            _, device, token = self.register(port, control_port)
            signed_in = {"X-Device-Auth": device, "Authorization": f"Bearer {token}"}
            # The gateway's port is fixed: the fake draws an address no other fake holds.
            status, gateway = self.call(control_port, "POST", "/ai/gateway", {
                "address": "auto", "cert": str(pki / "ai-gateway.pem"), "key": str(pki / "ai-gateway.key")})
            self.assertEqual(status, 200, gateway)
            gateway_address = gateway["address"]
            status, server = self.call(port, "POST", "/api/v1/ai/droplets", {}, signed_in)
            self.assertEqual((status, server["status"]), (200, "ready"))
            self.assertEqual(self.call(port, "PUT", "/api/v1/ai/model-level", {"level": "advanced"}, signed_in)[0], 200)
            # Skills are installed through the AI server's own gateway.
            gateway = http.client.HTTPSConnection(gateway_address, 18800, timeout=10,
                                                  context=ssl._create_unverified_context())
            try:
                gateway.request("POST", "/skills/install", body=json.dumps({"skill_id": "web-research"}),
                                headers={"Content-Type": "application/json",
                                         "Authorization": f"Bearer {server['gateway_admin_token']}"})
                self.assertEqual(gateway.getresponse().status, 200)
            finally:
                gateway.close()
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=HANG_BOUND), 0)

            _, port, _ = self.start_fake(folder, state)
            status, again = self.call(port, "GET", "/api/v1/ai/status", headers=signed_in)
            self.assertEqual((status, again["status"], again["created_at"]), (200, "ready", server["created_at"]))
            self.assertEqual(self.call(port, "GET", "/api/v1/ai/model-level", headers=signed_in),
                             (200, {"level": "advanced"}))
            status, skills = self.call(port, "GET", "/api/v1/ai/skills/installed", headers=signed_in)
            self.assertEqual((status, [skill["skill_id"] for skill in skills["skills"]]), (200, ["web-research"]))


class AiGateway(unittest.TestCase):
    """The gateway's port is the product's, so fakes at once (two test runs)
    part by address: each draws a free one from its certificate's block."""

    def test_each_fake_draws_its_own_address_that_its_certificate_names(self):
        pki = pathlib.Path(os.environ["QUENVEX_TEST_PKI_DIR"])
        gateway = {"address": "auto", "cert": str(pki / "ai-gateway.pem"), "key": str(pki / "ai-gateway.key")}
        with tempfile.TemporaryDirectory() as name:
            _, _, other_control = start_fake(self, pathlib.Path(name))
            answers = [SavedState.call(port, "POST", "/ai/gateway", gateway)
                       for port in (shared_control_port(), other_control, other_control)]
            self.assertEqual([status for status, _ in answers], [200] * 3, answers)
            ours, theirs, again = [answer["address"] for _, answer in answers]
            self.assertNotEqual(ours, theirs)
            self.assertEqual(again, theirs)  # a fake keeps the gateway it drew
            trusted = ssl.create_default_context(cafile=str(pki / "ai-assets" / "quenvex-ai-ca.crt"))
            for address in (ours, theirs):
                self.assertTrue(address.startswith("127.0.18."), address)
                connection = http.client.HTTPSConnection(address, 18800, timeout=10, context=trusted)
                try:
                    connection.request("POST", "/model-level", body="{}", headers={"Content-Type": "application/json"})
                    self.assertEqual(connection.getresponse().status, 401)
                finally:
                    connection.close()


class RequestThroughTheOrigin(unittest.TestCase):
    def test_reaches_the_log_with_headers_in_order_and_body_unchanged(self):
        marker = uuid.uuid4().hex
        path = f"/mirror/echo-{marker}?q=1"
        body = bytes(range(256)) + b"\r\n\r\n" + os.urandom(70_000)
        headers = [("Host", "api.quenvex.test"), ("X-Trace", marker), ("Content-Type", "application/octet-stream"),
                   ("X-Device-Auth", "a.b"), ("Accept", "*/*"), ("Content-Length", str(len(body)))]
        control("POST", "/script", {"path": f"/mirror/echo-{marker}", "method": "PUT", "status": 207,
                                    "body_b64": base64.b64encode(b"\x00\xffanswer").decode()})
        self.assertEqual(origin("PUT", path, headers, body), (207, b"\x00\xffanswer"))
        _, log = control("GET", "/log")
        [seen] = [entry for entry in log["requests"] if entry["path"] == path]
        self.assertEqual(seen["method"], "PUT")
        self.assertEqual(base64.b64decode(seen["body_b64"]), body)
        # nginx puts Host and Content-Length first; the others keep the client's order
        self.assertEqual([tuple(header) for header in seen["headers"]],
                         [headers[0], headers[-1]] + headers[1:-1])

    def test_scripts_answer_first_in_first_out_then_the_fake_itself(self):
        path = f"/mirror/{uuid.uuid4().hex}"
        control("POST", "/script", {"path": path, "status": 200, "body": {"n": 1}, "times": 2})
        control("POST", "/script", {"path": path, "method": "POST", "status": 503, "body": "plain"})
        control("POST", "/script", {"path": path, "status": 201, "body": {"n": 2}})
        host = [("Host", "api.quenvex.test"), ("Content-Length", "0")]
        answers = [origin("GET", path, host) for _ in range(4)]
        self.assertEqual(answers, [(200, b'{"n": 1}'), (200, b'{"n": 1}'), (201, b'{"n": 2}'),
                                   (404, b'{"error": "Not found."}')])
        self.assertEqual(origin("POST", path, host), (503, b"plain"))

    def test_the_reachability_probe_is_answered_without_authentication(self):
        # The application's probe through each server group at every start.
        self.assertEqual(api("/api/v1/health", None), (200, {"status": "ok"}))


class AccountEntry(unittest.TestCase):
    """The error codes the sign-in screens compare, the sentences shown where
    they compare none, and the token claims they read."""

    def test_sign_in_codes_and_token(self):
        device = new_device_secret()
        email = f"{uuid.uuid4().hex}@example.test"
        credentials = {"email": email, "password": "password1"}
        cases = [
            ("no device secret", "/api/v1/auth/login", credentials, "", 401, "missing_device"),
            ("foreign device secret", "/api/v1/auth/login", credentials, "e30.AAAA", 401, "invalid_device"),
            ("short password", "/api/v1/auth/register", {"email": email, "password": "short"}, device, 400,
             "password must be at least 8 characters"),
            ("not an object", "/api/v1/auth/register", ["email", email], device, 400, "Invalid request."),
            ("unknown address", "/api/v1/auth/login", credentials, device, 401, "Invalid e-mail or password."),
            ("register", "/api/v1/auth/register", credentials, device, 200, None),
            ("again", "/api/v1/auth/register", credentials, device, 409,
             "An account with this e-mail already exists."),
            ("unverified", "/api/v1/auth/login", credentials, device, 403, "email_not_verified"),
            ("wrong password", "/api/v1/auth/login", dict(credentials, password="password2"), device, 401,
             "Invalid e-mail or password."),
            ("wrong code", "/api/v1/auth/verify-email", {"email": email, "code": "abcdef"}, device, 400,
             "invalid or expired code"),
            ("code for nobody", "/api/v1/auth/resend-code", {"email": "x" + email, "purpose": "verify"}, device, 404,
             "No account uses this e-mail."),
            ("code for what", "/api/v1/auth/resend-code", {"email": email, "purpose": "login"}, device, 400,
             "Unknown code purpose."),
        ]
        for name, path, body, secret, status, code in cases:
            with self.subTest(name):
                self.assertEqual(api(path, body, secret), (status, {"error": code} if code else {"ok": True}))

        _, sent = control("GET", f"/last-code?email={email}")
        self.assertEqual(sent["purpose"], "verify")
        status, verified = api("/api/v1/auth/verify-email", {"email": email, "code": sent["code"]}, device)
        self.assertEqual(status, 200)
        claims = json.loads(b64url_decode(verified["token"].split(".")[1]))
        self.assertEqual((claims["sub"], claims["email"]), (email, email))
        self.assertRegex(claims["uuid"], r"^[0-9a-f]{32}$")
        self.assertEqual(api("/api/v1/auth/verify-email", {"email": email, "code": sent["code"]}, device),
                         (409, {"error": "already_verified"}))

        _, totp = control("POST", "/totp", {"email": email})
        for name, extra, status, code in [("missing", {}, 401, "totp_required"),
                                          ("wrong", {"totp_code": "x" + totp["code"]}, 401, "totp_invalid")]:
            with self.subTest(f"totp {name}"):
                self.assertEqual(api("/api/v1/auth/login", dict(credentials, **extra), device),
                                 (status, {"error": code}))
        status, signed_in = api("/api/v1/auth/login", dict(credentials, totp_code=totp["code"]), device)
        self.assertEqual(status, 200)

        control("POST", "/carrier", {"email": email, "carrier": "quic", "expires_at": 4102444800})
        self.assertEqual(api("/api/v1/user/dynamic-config", None, device, signed_in["token"]),
                         (200, {"vless_carrier": "quic", "expires_at": 4102444800}))
        self.assertEqual(api("/api/v1/user/dynamic-config", None, "", signed_in["token"]),
                         (401, {"error": "invalid_auth"}))
        self.assertEqual(api("/api/v1/user/dynamic-config", None, device, signed_in["token"] + "x"),
                         (401, {"error": "invalid_auth"}))


def totp_now(secret_b32: str) -> str:
    import hashlib
    import hmac
    key = base64.b32decode(secret_b32 + "=" * (-len(secret_b32) % 8))
    digest = hmac.new(key, struct.pack(">Q", int(time.time()) // 30), hashlib.sha1).digest()
    offset = digest[-1] & 0x0F
    return f"{(struct.unpack('>I', digest[offset:offset + 4])[0] & 0x7FFFFFFF) % 1000000:06d}"


class SignedInAccount(unittest.TestCase):
    """Linked devices, two-factor enrolment, support and push as the account services send them."""

    def setUp(self):
        self.device = new_device_secret()
        self.email = f"{uuid.uuid4().hex}@example.test"
        self.credentials = {"email": self.email, "password": "password1"}
        self.assertEqual(api("/api/v1/auth/register", self.credentials, self.device)[0], 200)
        _, sent = control("GET", f"/last-code?email={self.email}")
        status, verified = api("/api/v1/auth/verify-email", {"email": self.email, "code": sent["code"]}, self.device)
        self.assertEqual(status, 200)
        self.token = verified["token"]

    def test_devices_are_linked_at_sign_in_and_unlinked_up_to_the_limit(self):
        device_id = hashlib.sha256(self.device.encode()).hexdigest()
        status, listed = api("/api/v1/devices", None, bearer=self.token)
        self.assertEqual(status, 200)
        self.assertEqual([(d["device_id"], d["user_agent"]) for d in listed["devices"]],
                         [(device_id, "Quenvex/1.0 (test)")])
        self.assertEqual((listed["count"], listed["max_devices"], listed["unlink_limit"],
                          listed["unlinks_used_this_month"]), (1, 2, 3, 0))
        self.assertEqual(api("/api/v1/devices", None), (401, {"error": "missing_auth"}))
        self.assertEqual(api("/api/v1/devices/unlink", {}, "", self.token), (401, {"error": "missing_device"}))
        self.assertEqual(api("/api/v1/devices/unlink", {}, self.device, self.token),
                         (200, {"limit": 3, "unlinked": True, "already_unlinked": False, "remaining": 2}))
        self.assertEqual(api("/api/v1/devices/unlink", {}, self.device, self.token),
                         (200, {"limit": 3, "unlinked": False, "already_unlinked": True, "remaining": 2}))
        for _ in range(2):
            self.assertEqual(api("/api/v1/auth/login", self.credentials, self.device)[0], 200)
            self.assertTrue(api("/api/v1/devices/unlink", {}, self.device, self.token)[1]["unlinked"])
        self.assertEqual(api("/api/v1/devices/unlink", {}, self.device, self.token),
                         (429, {"error": "This month's unlink limit is reached.", "limit": 3}))
        self.assertEqual(api("/api/v1/devices/unlink-counter/reset", {}, self.device, self.token)[0], 200)
        self.assertEqual(api("/api/v1/devices", None, bearer=self.token)[1]["unlinks_used_this_month"], 0)

    def test_a_device_past_the_accounts_slots_is_refused_at_sign_in_and_at_the_credential(self):
        second, third = new_device_secret(), new_device_secret()
        self.assertEqual(api("/api/v1/auth/login", self.credentials, second)[0], 200)
        listed = api("/api/v1/devices", None, bearer=self.token)[1]
        self.assertEqual((listed["count"], listed["max_devices"]), (2, 2))
        full = (403, {"error": "device_limit_exceeded"})
        self.assertEqual(api("/api/v1/auth/login", self.credentials, third), full)
        self.assertEqual(api("/api/v1/vpn-auth/credential", {"auth_token": self.token, "device_secret": third}), full)
        self.assertEqual(api("/api/v1/devices", None, bearer=self.token)[1]["count"], 2)
        # Linked devices keep signing in and connecting.
        self.assertEqual(api("/api/v1/auth/login", self.credentials, second)[0], 200)
        self.assertEqual(api("/api/v1/vpn-auth/credential", {"auth_token": self.token, "device_secret": self.device})[0],
                         200)
        # A freed slot takes the next device.
        self.assertTrue(api("/api/v1/devices/unlink", {}, second, self.token)[1]["unlinked"])
        self.assertEqual(api("/api/v1/vpn-auth/credential", {"auth_token": self.token, "device_secret": third})[0], 200)
        self.assertEqual(api("/api/v1/auth/login", self.credentials, second), full)

    def test_json_bodies_that_their_callers_label_must_say_so(self):
        cases = [("device secret", "/api/v1/device-secret", {"device_id": "", "user_agent": "Quenvex/1.0 (test)"}, "",
                  ""),
                 ("push registration", "/api/v1/push/sns/register", {"platform": "macos", "token": "t2"}, self.device,
                  ""),
                 ("support", "/api/v1/support", {"description": "x", "alternative_email": "a@b.cd"}, "", self.token)]
        for name, path, body, secret, bearer in cases:
            for content_type in (None, "text/plain", "application/jsonx"):
                with self.subTest(name, content_type=content_type):
                    self.assertEqual(api(path, body, secret, bearer, content_type),
                                     (415, {"error": "Content-Type must be application/json."}))
            with self.subTest(name, content_type="with a charset"):
                self.assertEqual(api(path, body, secret, bearer, "Application/JSON; charset=utf-8")[0], 200)
        _, sent = control("GET", "/support-requests")
        self.assertEqual([entry["body"] for entry in sent["requests"] if entry["email"] == self.email],
                         [{"description": "x", "alternative_email": "a@b.cd"}])

    def test_the_device_header_is_read_as_sent(self):
        for path, body in [("/api/v1/push/sns/register", {"platform": "macos", "token": "t3"}),
                           ("/api/v1/auth/login", self.credentials)]:
            # Three blanks keep the base64 length whole, one does not.
            for blanks in (" ", "   "):
                with self.subTest(path, blanks=len(blanks)):
                    self.assertEqual(straight_to_the_fake(path, body, self.device + blanks),
                                     (401, {"error": "invalid_device"}))
            self.assertEqual(straight_to_the_fake(path, body, self.device)[0], 200)

    def test_two_factor_enrolment_with_a_time_based_code(self):
        self.assertEqual(api("/api/v1/auth/2fa/status", None, bearer=self.token), (200, {"enabled": False}))
        self.assertEqual(api("/api/v1/auth/2fa/enroll-verify", {"code": "000000"}, bearer=self.token),
                         (400, {"error": "no_pending_enrollment"}))
        status, started = api("/api/v1/auth/2fa/enroll-start", {}, bearer=self.token)
        self.assertEqual(status, 200)
        self.assertIn(f"secret={started['secret']}", started["otpauth_uri"])
        code = totp_now(started["secret"])
        wrong = f"{(int(code) + 500000) % 1000000:06d}"
        self.assertEqual(api("/api/v1/auth/2fa/enroll-verify", {"code": wrong}, bearer=self.token),
                         (400, {"error": "invalid_code"}))
        self.assertEqual(api("/api/v1/auth/2fa/enroll-verify", {"code": code}, bearer=self.token), (200, {"ok": True}))
        self.assertEqual(api("/api/v1/auth/2fa/enroll-start", {}, bearer=self.token),
                         (409, {"error": "already_enrolled"}))
        self.assertEqual(api("/api/v1/auth/login", self.credentials, self.device), (401, {"error": "totp_required"}))
        self.assertEqual(api("/api/v1/auth/login", dict(self.credentials, totp_code=totp_now(started["secret"])),
                             self.device)[0], 200)
        self.assertEqual(api("/api/v1/auth/2fa/disable", {"code": totp_now(started["secret"])}, bearer=self.token),
                         (200, {"ok": True}))
        self.assertEqual(api("/api/v1/auth/2fa/disable", {"code": "123456"}, bearer=self.token),
                         (400, {"error": "not_enrolled"}))

    def test_password_record_support_referral_and_push(self):
        self.assertEqual(api("/api/v1/auth/change-password", {"old_password": "nope", "new_password": "password2"},
                             self.device, self.token), (400, {"error": "old password is incorrect"}))
        self.assertEqual(api("/api/v1/auth/change-password", {"old_password": "password1",
                                                               "new_password": "password2"}, self.device, self.token),
                         (200, {"ok": True}))
        status, me = api("/api/v1/auth/me", None, bearer=self.token)
        self.assertEqual((status, me["email"], me["is_test_user"]), (200, self.email, False))
        # The client allows 4,000 UTF-16 units: a character outside the BMP counts two.
        for description in ["x" * 4000, "\U0001F600" * 2000]:
            with self.subTest(units=4000, characters=len(description)):
                self.assertEqual(api("/api/v1/support", {"description": description, "alternative_email": "a@b.cd"},
                                     bearer=self.token), (200, {"ok": True}))
        for body, code in [({"description": " ", "alternative_email": "a@b.cd"}, "description_required"),
                           ({"description": "x" * 4001, "alternative_email": "a@b.cd"}, "description_too_long"),
                           ({"description": "\U0001F600" * 2000 + "x", "alternative_email": "a@b.cd"},
                            "description_too_long"),
                           ({"description": "x", "alternative_email": ""}, "alternative_email_required"),
                           ({"description": "x", "alternative_email": "nobody"}, "invalid_alternative_email")]:
            with self.subTest(code):
                self.assertEqual(api("/api/v1/support", body, bearer=self.token), (400, {"error": code}))
        self.assertEqual(api("/api/v1/support", {"description": "x", "alternative_email": "a@b.cd"},
                             bearer=self.token), (200, {"ok": True}))
        status, referral = api("/api/v1/referral/me", None, bearer=self.token)
        self.assertEqual(status, 200)
        self.assertEqual(api("/api/v1/referral/me", None, bearer=self.token)[1]["code"], referral["code"])
        control("POST", "/congrats", {"email": self.email, "role": "referee"})
        self.assertEqual(api("/api/v1/referral/congrats", None, bearer=self.token), (200, {"role": "referee"}))
        self.assertEqual(api("/api/v1/referral/congrats", None, bearer=self.token), (200, {"role": None}))
        self.assertEqual(api("/api/v1/push/sns/register", {"platform": "macos", "token": "t1"}, self.device),
                         (200, {"ok": True}))
        self.assertEqual(api("/api/v1/push/sns/register", {"platform": "macos", "token": "t1"}),
                         (401, {"error": "missing_device"}))
        _, pushed = control("GET", "/push-registrations")
        self.assertIn({"device_id": hashlib.sha256(self.device.encode()).hexdigest(), "platform": "macos",
                       "token": "t1"}, pushed["registrations"])
        self.assertEqual(api("/api/v1/auth/delete-account", {"password": "password1"}, self.device, self.token),
                         (403, {"error": "invalid_password"}))
        self.assertEqual(api("/api/v1/auth/delete-account", {"password": "password2"}, self.device, self.token),
                         (200, {"ok": True}))
        self.assertEqual(api("/api/v1/auth/me", None, bearer=self.token), (401, {"error": "invalid_auth"}))


if __name__ == "__main__":
    unittest.main()
