"""The VPN credential: the user id the test node knows, for a valid session
token and device secret in the body (not in headers, as the service has it)
of a device that is linked or finds a free slot."""
import api_routes
from account_extras import DEVICE_LIMIT
from accounts import BAD_REQUEST, error

# The one VLESS user of the test node (testbed/testnode).
NODE_USER = "0123456789abcdef0123456789abcdef"
DEFAULT_LIFETIME_S = 3600


class VpnCredentials:
    def __init__(self):
        self.reset()

    def reset(self) -> None:
        self.lifetime_s = DEFAULT_LIFETIME_S
        self.speed_limit_kbps = 0

    def answer(self, now: int):
        return 200, {"uuid_hex": NODE_USER, "expires_at": now + self.lifetime_s,
                     "speed_limit_kbps": self.speed_limit_kbps}


def credential(service, request, now: int):
    body = request.json()
    if not isinstance(body, dict):
        return error(400, BAD_REQUEST)
    token, secret = body.get("auth_token"), body.get("device_secret")
    claims = service.sessions.claims(token, now) if isinstance(token, str) else None
    account = service.accounts.account_for(claims.get("email")) if claims else None
    if account is None or account.uuid != claims.get("uuid"):
        return error(401, api_routes.INVALID_AUTH)
    if not isinstance(secret, str) or not service.devices.is_valid(secret, now):
        return error(401, api_routes.INVALID_DEVICE)
    # Connecting again links an unlinked device again, while a slot is free.
    if not service.extras.link(account.email, secret, now):
        return error(403, DEVICE_LIMIT)
    return service.vpn.answer(now)


ROUTES = {("POST", "/api/v1/vpn-auth/credential"): credential}
