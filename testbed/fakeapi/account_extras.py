"""The signed-in account's answers of the fake service: linked devices with
the month's unlink limit, password change, account deletion, authenticator
two-factor (RFC 6238: SHA-1, 30 s steps, 6 digits), the account record,
support requests, referrals and push registration.

A device is linked to an account when it signs in (or verifies its e-mail)
with its device secret, or asks for a VPN credential, while the account has a
free slot (MAX_DEVICES); its id is the lower-case hex SHA-256 of the secret.
Each answer is (status, JSON object).
"""
import base64
import hashlib
import hmac
import re
import secrets
import struct
import threading
import time

from accounts import BAD_REQUEST, OK, SHORT_PASSWORD, MIN_PASSWORD, error, text_fields

MAX_DEVICES = 2
UNLINK_LIMIT = 3
TOTP_STEP_S = 30
TOTP_DIGITS = 6
MAX_DESCRIPTION = 4000
MAX_EMAIL = 254

UNLINK_LIMIT_REACHED = "This month's unlink limit is reached."
DEVICE_LIMIT = "device_limit_exceeded"
OLD_PASSWORD_WRONG = "old password is incorrect"
INVALID_PASSWORD = "invalid_password"
ALREADY_ENROLLED = "already_enrolled"
NO_PENDING = "no_pending_enrollment"
NOT_ENROLLED = "not_enrolled"
INVALID_CODE = "invalid_code"
EMAIL_PATTERN = re.compile(r"[^@\s]+@[^@\s]+\.[^@\s]+")


def device_id(secret: str) -> str:
    return hashlib.sha256(secret.encode("utf-8")).hexdigest()


def totp_code(secret_b32: str, at: int, step_offset: int = 0) -> str:
    key = base64.b32decode(secret_b32 + "=" * (-len(secret_b32) % 8))
    counter = at // TOTP_STEP_S + step_offset
    digest = hmac.new(key, struct.pack(">Q", counter), hashlib.sha1).digest()
    offset = digest[-1] & 0x0F
    value = struct.unpack(">I", digest[offset:offset + 4])[0] & 0x7FFFFFFF
    return f"{value % 10 ** TOTP_DIGITS:0{TOTP_DIGITS}d}"


def totp_matches(secret_b32: str, given, now: int) -> bool:
    """One step either side, for clocks a little apart."""
    if not isinstance(given, str):
        return False
    return any(hmac.compare_digest(totp_code(secret_b32, now, offset), given) for offset in (-1, 0, 1))


def month_of(now: int) -> str:
    return time.strftime("%Y-%m", time.gmtime(now))


def utf16_length(text: str) -> int:
    """The length as the client counts it: UTF-16 code units (a character
    outside the Basic Multilingual Plane counts two)."""
    return len(text.encode("utf-16-le", "surrogatepass")) // 2


def support_refusal(body):
    if not isinstance(body, dict):
        return error(400, BAD_REQUEST)
    description, alternative = body.get("description"), body.get("alternative_email")
    if not isinstance(description, str) or not description.strip():
        return error(400, "description_required")
    if utf16_length(description) > MAX_DESCRIPTION:
        return error(400, "description_too_long")
    if not isinstance(alternative, str) or not alternative.strip():
        return error(400, "alternative_email_required")
    if len(alternative) > MAX_EMAIL:
        return error(400, "alternative_email_too_long")
    if not EMAIL_PATTERN.fullmatch(alternative.strip()):
        return error(400, "invalid_alternative_email")
    return None


class AccountExtras:
    def __init__(self, accounts):
        self._accounts = accounts
        self._lock = threading.Lock()
        self.reset()

    def reset(self) -> None:
        with self._lock:
            self._agents = {}        # device id -> user agent given when its secret was issued
            self._linked = {}        # email -> {device id: {"device_id", "linked_at", "user_agent"}}
            self._unlinks = {}       # (email, "YYYY-MM") -> unlinks used
            self._pending_totp = {}  # email -> secret awaiting its first code
            self._totp = {}          # email -> enrolled secret
            self._referral = {}      # email -> code
            self._congrats = {}      # email -> role waiting to be shown
            self._support = []       # (email, body) in arrival order
            self._push = []          # (device id, platform, token)

    # --- saved state (support requests and push registrations are the test's, not kept) ---

    def saved(self) -> dict:
        with self._lock:
            return {"agents": dict(self._agents), "linked": {email: {key: dict(device) for key, device in devices.items()}
                                                             for email, devices in self._linked.items()},
                    "unlinks": [[email, month, used] for (email, month), used in self._unlinks.items()],
                    "pending_totp": dict(self._pending_totp), "totp": dict(self._totp),
                    "referral": dict(self._referral), "congrats": dict(self._congrats)}

    def restore(self, state: dict) -> None:
        with self._lock:
            self._agents = dict(state.get("agents", {}))
            self._linked = {email: dict(devices) for email, devices in state.get("linked", {}).items()}
            self._unlinks = {(email, month): used for email, month, used in state.get("unlinks", [])}
            self._pending_totp = dict(state.get("pending_totp", {}))
            self._totp = dict(state.get("totp", {}))
            self._referral = dict(state.get("referral", {}))
            self._congrats = dict(state.get("congrats", {}))
            enrolled = list(self._totp.items())
        for email, secret in enrolled:
            self._accounts.require_second_factor(email, self._totp_check(secret))

    @staticmethod
    def _totp_check(secret: str):
        return lambda given: totp_matches(secret, given, int(time.time()))

    # --- hooks of the existing routes ----------------------------------------

    def remember_agent(self, secret: str, user_agent) -> None:
        with self._lock:
            self._agents[device_id(secret)] = user_agent if isinstance(user_agent, str) else ""

    def link(self, email: str, secret: str, now: int) -> bool:
        """Links the device unless all of the account's slots are taken by
        others; False then."""
        key = device_id(secret)
        with self._lock:
            devices = self._linked.setdefault(email, {})
            if key not in devices:
                if len(devices) >= MAX_DEVICES:
                    return False
                devices[key] = {"device_id": key, "linked_at": now, "user_agent": self._agents.get(key, "")}
        return True

    # --- control side ---------------------------------------------------------

    def set_congrats(self, email: str, role) -> None:
        with self._lock:
            self._congrats[email] = role

    def support_requests(self):
        with self._lock:
            return [{"email": email, "body": body} for email, body in self._support]

    def push_registrations(self):
        with self._lock:
            return [{"device_id": key, "platform": platform, "token": token} for key, platform, token in self._push]

    # --- devices --------------------------------------------------------------

    def devices(self, email: str, now: int):
        with self._lock:
            listed = list(self._linked.get(email, {}).values())
            used = self._unlinks.get((email, month_of(now)), 0)
        return 200, {"devices": listed, "count": len(listed), "max_devices": MAX_DEVICES,
                     "unlink_limit": UNLINK_LIMIT, "unlinks_used_this_month": used}

    def unlink(self, email: str, secret: str, now: int):
        key, month = device_id(secret), month_of(now)
        with self._lock:
            used = self._unlinks.get((email, month), 0)
            if used >= UNLINK_LIMIT:
                return 429, {"error": UNLINK_LIMIT_REACHED, "limit": UNLINK_LIMIT}
            devices = self._linked.setdefault(email, {})
            if key not in devices:
                return 200, {"limit": UNLINK_LIMIT, "unlinked": False, "already_unlinked": True,
                             "remaining": UNLINK_LIMIT - used}
            del devices[key]
            used = self._unlinks[(email, month)] = used + 1
        return 200, {"limit": UNLINK_LIMIT, "unlinked": True, "already_unlinked": False,
                     "remaining": UNLINK_LIMIT - used}

    def reset_unlinks(self, email: str, now: int):
        with self._lock:
            self._unlinks.pop((email, month_of(now)), None)
        return OK

    # --- password and deletion --------------------------------------------------

    def change_password(self, email: str, body):
        fields = text_fields(body, "old_password", "new_password")
        if fields is None:
            return error(400, BAD_REQUEST)
        old, new = fields
        if not self._accounts.password_matches(email, old):
            return error(400, OLD_PASSWORD_WRONG)
        if len(new) < MIN_PASSWORD:
            return error(400, SHORT_PASSWORD)
        self._accounts.set_password(email, new)
        return OK

    def delete_account(self, email: str, body):
        fields = text_fields(body, "password")
        if fields is None:
            return error(400, BAD_REQUEST)
        if not self._accounts.password_matches(email, fields[0]):
            return error(403, INVALID_PASSWORD)
        self._accounts.delete(email)
        with self._lock:
            for table in (self._linked, self._pending_totp, self._totp, self._referral, self._congrats):
                table.pop(email, None)
        return OK

    # --- two-factor --------------------------------------------------------------

    def totp_status(self, email: str):
        with self._lock:
            return 200, {"enabled": email in self._totp}

    def enroll_start(self, email: str):
        secret = base64.b32encode(secrets.token_bytes(20)).decode("ascii").rstrip("=")
        with self._lock:
            if email in self._totp:
                return error(409, ALREADY_ENROLLED)
            self._pending_totp[email] = secret
        return 200, {"secret": secret,
                     "otpauth_uri": f"otpauth://totp/Quenvex:{email}?secret={secret}&issuer=Quenvex"}

    def enroll_verify(self, email: str, body, now: int):
        fields = text_fields(body, "code")
        if fields is None:
            return error(400, BAD_REQUEST)
        with self._lock:
            secret = self._pending_totp.get(email)
            if secret is None:
                return error(400, NO_PENDING)
            if not totp_matches(secret, fields[0], now):
                return error(400, INVALID_CODE)
            del self._pending_totp[email]
            self._totp[email] = secret
        self._accounts.require_second_factor(email, self._totp_check(secret))
        return OK

    def disable_totp(self, email: str, body, now: int):
        fields = text_fields(body, "code")
        if fields is None:
            return error(400, BAD_REQUEST)
        with self._lock:
            secret = self._totp.get(email)
            if secret is None:
                return error(400, NOT_ENROLLED)
            if not totp_matches(secret, fields[0], now):
                return error(400, INVALID_CODE)
            del self._totp[email]
        self._accounts.drop_second_factor(email)
        return OK

    # --- record, support, referral, push -----------------------------------------

    def me(self, email: str):
        account = self._accounts.account_for(email)
        return 200, {"email": account.email, "uuid": account.uuid, "is_test_user": False}

    def support(self, email: str, body):
        refusal = support_refusal(body)
        if refusal:
            return refusal
        with self._lock:
            self._support.append((email, body))
        return OK

    def referral(self, email: str):
        with self._lock:
            code = self._referral.setdefault(email, secrets.token_hex(4).upper())
        return 200, {"code": code, "referred_count": 0, "rewarded_count": 0}

    def congrats(self, email: str):
        with self._lock:
            return 200, {"role": self._congrats.pop(email, None)}

    def register_push(self, secret: str, body):
        fields = text_fields(body, "platform", "token")
        if fields is None or not fields[1]:
            return error(400, BAD_REQUEST)
        with self._lock:
            self._push.append((device_id(secret), fields[0], fields[1]))
        return OK
