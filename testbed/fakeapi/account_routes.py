"""Routes of the signed-in account's paths (see account_extras). Each takes
(service, request, now) and returns (status, JSON object)."""
import api_routes
from account_extras import DEVICE_LIMIT
from accounts import AccountBook, error

MISSING_AUTH = "missing_auth"


def auth_refusal(service, request, now: int):
    """(refusal, email): 401 missing_auth without a bearer token, 401
    invalid_auth for one this fake did not issue to an existing account."""
    if not request.header("Authorization").strip():
        return error(401, MISSING_AUTH), None
    email = api_routes.signed_in_email(service, request, now)
    if email is None:
        return error(401, api_routes.INVALID_AUTH), None
    return None, email


def signed_in(operation, with_device=False):
    def route(service, request, now: int):
        refusal, email = auth_refusal(service, request, now)
        if refusal is None and with_device:
            refusal = api_routes.device_refusal(service, request, now)
        if refusal:
            return refusal
        return operation(service.extras, email, request, now)
    return route


def device_secret(service, request, now: int):
    status, body = api_routes.device_secret(service, request, now)
    if status == 200:
        sent = request.json()
        service.extras.remember_agent(body["token"], sent.get("user_agent") if isinstance(sent, dict) else None)
    return status, body


def linking(entry):
    """An account entry that answers a session token links the device; when
    the account's device slots are all taken by others, no token: 403."""
    def route(service, request, now: int):
        status, body = entry(service, request, now)
        if status == 200 and "token" in body:
            claims = service.sessions.claims(body["token"], now)
            if not service.extras.link(claims["email"], secret_of(request), now):
                return error(403, DEVICE_LIMIT)
        return status, body
    return route


def push_register(service, request, now: int):
    refusal = api_routes.device_refusal(service, request, now) or api_routes.json_refusal(request)
    return refusal or service.extras.register_push(secret_of(request), request.json())


def support(extras, email, request, now: int):
    return api_routes.json_refusal(request) or extras.support(email, request.json())


def secret_of(request) -> str:
    return request.header("X-Device-Auth")


ROUTES = {
    ("POST", "/api/v1/device-secret"): device_secret,
    ("POST", "/api/v1/auth/login"): linking(api_routes.account_entry(AccountBook.login)),
    ("POST", "/api/v1/auth/verify-email"): linking(api_routes.account_entry(AccountBook.verify_email)),
    ("GET", "/api/v1/devices"): signed_in(lambda extras, email, request, now: extras.devices(email, now)),
    ("POST", "/api/v1/devices/unlink"): signed_in(
        lambda extras, email, request, now: extras.unlink(email, secret_of(request), now), with_device=True),
    ("POST", "/api/v1/devices/unlink-counter/reset"): signed_in(
        lambda extras, email, request, now: extras.reset_unlinks(email, now), with_device=True),
    ("POST", "/api/v1/auth/change-password"): signed_in(
        lambda extras, email, request, now: extras.change_password(email, request.json()), with_device=True),
    ("POST", "/api/v1/auth/delete-account"): signed_in(
        lambda extras, email, request, now: extras.delete_account(email, request.json()), with_device=True),
    ("GET", "/api/v1/auth/2fa/status"): signed_in(lambda extras, email, request, now: extras.totp_status(email)),
    ("POST", "/api/v1/auth/2fa/enroll-start"): signed_in(lambda extras, email, request, now: extras.enroll_start(email)),
    ("POST", "/api/v1/auth/2fa/enroll-verify"): signed_in(
        lambda extras, email, request, now: extras.enroll_verify(email, request.json(), now)),
    ("POST", "/api/v1/auth/2fa/disable"): signed_in(
        lambda extras, email, request, now: extras.disable_totp(email, request.json(), now)),
    ("GET", "/api/v1/auth/me"): signed_in(lambda extras, email, request, now: extras.me(email)),
    ("POST", "/api/v1/support"): signed_in(support),
    ("GET", "/api/v1/referral/me"): signed_in(lambda extras, email, request, now: extras.referral(email)),
    ("GET", "/api/v1/referral/congrats"): signed_in(lambda extras, email, request, now: extras.congrats(email)),
    ("POST", "/api/v1/push/sns/register"): push_register,
}
