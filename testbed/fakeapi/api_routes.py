"""The fake service's own answers to the API paths (when no script answers).

Each route takes (service, request, now) and returns (status, JSON object).
"""
import json
from dataclasses import dataclass

from accounts import AccountBook, error

MISSING_DEVICE = "missing_device"
INVALID_DEVICE = "invalid_device"
INVALID_AUTH = "invalid_auth"
NOT_FOUND = "Not found."
NOT_JSON = "Content-Type must be application/json."
JSON_MEDIA_TYPE = "application/json"


@dataclass
class Request:
    method: str
    path: str
    headers: list
    body: bytes
    query: str = ""

    def header(self, name: str) -> str:
        wanted = name.lower()
        return next((value for key, value in self.headers if key.lower() == wanted), "")

    def json(self):
        try:
            return json.loads(self.body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return None

    def says_json(self) -> bool:
        """Content-Type names JSON (parameters such as a charset allowed)."""
        return self.header("Content-Type").partition(";")[0].strip().lower() == JSON_MEDIA_TYPE


def json_refusal(request: Request):
    """415 for the paths whose callers label their JSON body, when the label is missing."""
    return None if request.says_json() else error(415, NOT_JSON)


def device_secret(service, request: Request, now: int):
    return json_refusal(request) or (200, {"token": service.devices.issue(now)})


def device_refusal(service, request: Request, now: int):
    # As sent: a secret with blanks around it is another secret.
    secret = request.header("X-Device-Auth")
    if not secret:
        return error(401, MISSING_DEVICE)
    if not service.devices.is_valid(secret, now):
        return error(401, INVALID_DEVICE)
    return None


def account_entry(operation):
    """An auth path: the device secret first, then the account book."""
    def route(service, request: Request, now: int):
        refusal = device_refusal(service, request, now)
        return refusal or operation(service.accounts, request.json(), now)
    return route


def signed_in_email(service, request: Request, now: int):
    """The e-mail of a valid session token of an existing account, else None."""
    scheme, _, token = request.header("Authorization").partition(" ")
    claims = service.sessions.claims(token.strip(), now) if scheme.lower() == "bearer" else None
    account = service.accounts.account_for(claims.get("email")) if claims else None
    return account.email if account is not None and account.uuid == claims.get("uuid") else None


def dynamic_config(service, request: Request, now: int):
    email = signed_in_email(service, request, now)
    if email is None or device_refusal(service, request, now):
        return error(401, INVALID_AUTH)
    return service.accounts.dynamic_config(email, now)


def health(service, request: Request, now: int):
    """The path the application probes through each server group to learn
    whether the API answers at all; it needs no authentication."""
    return 200, {"status": "ok"}


ROUTES = {
    ("GET", "/api/v1/health"): health,
    ("POST", "/api/v1/device-secret"): device_secret,
    ("POST", "/api/v1/auth/register"): account_entry(AccountBook.register),
    ("POST", "/api/v1/auth/login"): account_entry(AccountBook.login),
    ("POST", "/api/v1/auth/verify-email"): account_entry(AccountBook.verify_email),
    ("POST", "/api/v1/auth/resend-code"): account_entry(AccountBook.resend_code),
    ("POST", "/api/v1/auth/forgot-password"): account_entry(AccountBook.forgot_password),
    ("POST", "/api/v1/auth/verify-reset-code"): account_entry(AccountBook.verify_reset_code),
    ("POST", "/api/v1/auth/reset-password"): account_entry(AccountBook.reset_password),
    ("GET", "/api/v1/user/dynamic-config"): dynamic_config,
}


def answer(service, request: Request, now: int):
    route = ROUTES.get((request.method, request.path))
    return route(service, request, now) if route else error(404, NOT_FOUND)

# The signed-in account's paths; they wrap some of the routes above.
import account_routes  # noqa: E402

ROUTES.update(account_routes.ROUTES)

import vpn_routes  # noqa: E402

ROUTES.update(vpn_routes.ROUTES)

import ai_routes  # noqa: E402

ROUTES.update(ai_routes.ROUTES)
