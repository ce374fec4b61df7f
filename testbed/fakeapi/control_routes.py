"""The control API that tests and the demo use to steer the fake (JSON over
plain HTTP on its own port). Each route takes (service, query, body) and
returns (status, JSON object); a ControlError becomes 400 {"error": text}."""
import base64
import pathlib

from qvsg import write_directory

ANSWER_FIELDS = ("status", "delay_ms", "times")


class ControlError(Exception):
    pass


def member(body, name: str, kind, default=None, required=True):
    value = body.get(name, default) if isinstance(body, dict) else default
    if value is None and not required:
        return None
    if not isinstance(value, kind) or (isinstance(value, bool) and kind is not bool):
        raise ControlError(f"{name} missing or not {kind.__name__}")
    return value


def reset(service, query, body):
    service.reset()
    return 200, {"ok": True}


def is_header(header) -> bool:
    return isinstance(header, list) and len(header) == 2 and all(isinstance(part, str) for part in header)


def script(service, query, body):
    path = member(body, "path", str)
    if not path.startswith("/"):
        raise ControlError("path must start with /")
    for name in ANSWER_FIELDS:
        member(body, name, int, required=False)
    member(body, "method", str, required=False)
    member(body, "body_b64", str, required=False)
    member(body, "content_type", str, required=False)
    if not all(is_header(header) for header in member(body, "headers", list, default=[])):
        raise ControlError("headers must be [name, value] pairs of text")
    service.scripts.add(body)
    return 200, {"ok": True}


def log(service, query, body):
    return 200, {"requests": service.log.entries()}


def last_code(service, query, body):
    email = query.get("email", [""])[0]
    found = service.accounts.last_code(email)
    if found is None:
        return 404, {"error": "no_code"}
    return 200, {"code": found[0], "purpose": found[1]}


def totp(service, query, body):
    return 200, {"code": service.accounts.enable_totp(member(body, "email", str))}


def carrier(service, query, body):
    service.accounts.set_carrier(member(body, "email", str), member(body, "carrier", str),
                                 member(body, "expires_at", int, required=False))
    return 200, {"ok": True}


def directory_bytes(body) -> bytes:
    try:
        return write_directory(member(body, "plaintext", str), member(body, "key_hex", str),
                               member(body, "version", int))
    except ValueError as failure:
        raise ControlError(str(failure)) from failure


def make_directory(service, query, body):
    return 200, {"bytes_b64": base64.b64encode(directory_bytes(body)).decode("ascii")}


def write_assets(service, query, body):
    folder = pathlib.Path(member(body, "dir", str))
    encrypted = directory_bytes(body)
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "server_groups.enc").write_bytes(encrypted)
    (folder / "device_public_key.hex").write_text(service.devices.public_key_hex() + "\n")
    # The mirrors serve the directory of the last write that asked for it.
    service.mirror_directory = encrypted if member(body, "mirror", bool, default=False) else None
    return 200, {"ok": True, "device_public_key_hex": service.devices.public_key_hex()}


def device_secret_ttl(service, query, body):
    service.devices.set_ttl(member(body, "seconds", int))
    return 200, {"ok": True}


def congrats(service, query, body):
    role = member(body, "role", str, required=False)
    service.extras.set_congrats(member(body, "email", str), role)
    return 200, {"ok": True}


def support_requests(service, query, body):
    return 200, {"requests": service.extras.support_requests()}


def push_registrations(service, query, body):
    return 200, {"registrations": service.extras.push_registrations()}


def vpn_credential(service, query, body):
    service.vpn.lifetime_s = member(body, "lifetime_s", int, default=service.vpn.lifetime_s, required=False)
    service.vpn.speed_limit_kbps = member(body, "speed_limit_kbps", int, default=service.vpn.speed_limit_kbps,
                                          required=False)
    return 200, {"ok": True}


ROUTES = {
    ("POST", "/reset"): reset,
    ("POST", "/vpn-credential"): vpn_credential,
    ("POST", "/script"): script,
    ("GET", "/log"): log,
    ("GET", "/last-code"): last_code,
    ("POST", "/totp"): totp,
    ("POST", "/carrier"): carrier,
    ("POST", "/make-directory"): make_directory,
    ("POST", "/write-assets"): write_assets,
    ("POST", "/device-secret-ttl"): device_secret_ttl,
    ("POST", "/congrats"): congrats,
    ("GET", "/support-requests"): support_requests,
    ("GET", "/push-registrations"): push_registrations,
}


# The AI server's side (ai_routes).
import ai_routes  # noqa: E402

AI_SETTINGS = ("irc", "nickname", "gateway_address", "provision_s", "install_delay_ms", "failing_skills", "buckets",
               "weekly_limit")


def ai_settings(service, query, body):
    with service.ai.lock:
        for name in AI_SETTINGS:
            if isinstance(body, dict) and name in body:
                service.ai.settings[name] = body[name]
    return 200, {"ok": True}


def ai_gateway(service, query, body):
    address = member(body, "address", str)
    if address != ai_routes.AUTO and not address.startswith("127."):
        raise ControlError("the gateway listens on loopback only")
    try:
        address = ai_routes.start_gateway(service.ai, address, member(body, "cert", str), member(body, "key", str))
    except OSError as failure:  # the address is taken, or the certificate unreadable
        raise ControlError(f"the gateway cannot listen: {failure.strerror or failure}") from failure
    return 200, {"ok": True, "address": address}


def ai_gateway_script(service, query, body):
    status = member(body, "status", int)
    with service.ai.lock:
        service.ai.gateway_script.extend([status] * member(body, "times", int, default=1))
    return 200, {"ok": True}


def ai_gateway_log(service, query, body):
    with service.ai.lock:
        return 200, {"requests": list(service.ai.gateway_log)}


ROUTES.update({
    ("POST", "/ai/settings"): ai_settings,
    ("POST", "/ai/gateway"): ai_gateway,
    ("POST", "/ai/gateway-script"): ai_gateway_script,
    ("GET", "/ai/gateway-log"): ai_gateway_log,
})
