"""Accounts of the fake service (in memory, saved by state.py when asked) and its account-entry answers
(registration, sign-in, e-mail codes, password reset, per-user carrier).

Each answer is (status, JSON object). Error answers carry {"error": text}:
the code where the application compares one, else the sentence the service
shows to people.
"""
import secrets
import threading
import uuid
from dataclasses import asdict, dataclass

MIN_PASSWORD = 8
DEFAULT_CARRIER_TTL_S = 86400

BAD_REQUEST = "Invalid request."
BAD_CREDENTIALS = "Invalid e-mail or password."
EMAIL_TAKEN = "An account with this e-mail already exists."
NO_ACCOUNT = "No account uses this e-mail."
BAD_PURPOSE = "Unknown code purpose."
NOT_VERIFIED = "email_not_verified"
ALREADY_VERIFIED = "already_verified"
TOTP_REQUIRED = "totp_required"
TOTP_INVALID = "totp_invalid"
BAD_CODE = "invalid or expired code"
SHORT_PASSWORD = "password must be at least 8 characters"

PURPOSES = ("verify", "reset")
OK = (200, {"ok": True})


def error(status: int, code: str):
    return status, {"error": code}


def six_digits() -> str:
    return f"{secrets.randbelow(1_000_000):06d}"


def text_fields(body, *names):
    """The named members when all are strings, else None."""
    if not isinstance(body, dict):
        return None
    values = [body.get(name) for name in names]
    return values if all(isinstance(value, str) for value in values) else None


@dataclass
class Account:
    email: str
    password: str
    uuid: str
    verified: bool = False


class AccountBook:
    def __init__(self, tokens, announce=print):
        self._tokens = tokens
        self._announce = announce
        self._lock = threading.Lock()
        self.reset()

    def reset(self) -> None:
        with self._lock:
            self._accounts = {}
            self._codes = {}       # (email, purpose) -> code
            self._last_code = {}   # email -> (code, purpose)
            self._totp = {}        # email -> the code sign-in accepts, or a check of it
            self._carriers = {}    # email -> (carrier, expires_at or None)

    # --- saved state ------------------------------------------------------

    def saved(self) -> dict:
        """What a returning user relies on. A second factor set up by enrolment
        is a check, not a code: AccountExtras restores it."""
        with self._lock:
            return {"accounts": [asdict(account) for account in self._accounts.values()],
                    "codes": [[email, purpose, code] for (email, purpose), code in self._codes.items()],
                    "last_code": {email: list(found) for email, found in self._last_code.items()},
                    "totp": {email: code for email, code in self._totp.items() if isinstance(code, str)},
                    "carriers": {email: list(found) for email, found in self._carriers.items()}}

    def restore(self, state: dict) -> None:
        with self._lock:
            self._accounts = {entry["email"]: Account(**entry) for entry in state.get("accounts", [])}
            self._codes = {(email, purpose): code for email, purpose, code in state.get("codes", [])}
            self._last_code = {email: tuple(found) for email, found in state.get("last_code", {}).items()}
            self._totp = dict(state.get("totp", {}))
            self._carriers = {email: tuple(found) for email, found in state.get("carriers", {}).items()}

    # --- control side -----------------------------------------------------

    def last_code(self, email: str):
        with self._lock:
            return self._last_code.get(email)

    def enable_totp(self, email: str) -> str:
        with self._lock:
            code = self._totp[email] = six_digits()
        return code

    def set_carrier(self, email: str, carrier: str, expires_at) -> None:
        with self._lock:
            self._carriers[email] = (carrier, expires_at)

    def account_for(self, email: str):
        with self._lock:
            return self._accounts.get(email)

    def password_matches(self, email: str, password: str) -> bool:
        with self._lock:
            account = self._accounts.get(email)
            return account is not None and secrets.compare_digest(account.password, password)

    def set_password(self, email: str, password: str) -> None:
        with self._lock:
            self._accounts[email].password = password

    def delete(self, email: str) -> None:
        with self._lock:
            self._accounts.pop(email, None)
            self._totp.pop(email, None)
            self._carriers.pop(email, None)

    def require_second_factor(self, email: str, check) -> None:
        """Sign-in then needs a code that `check(code)` accepts."""
        with self._lock:
            self._totp[email] = check

    def drop_second_factor(self, email: str) -> None:
        with self._lock:
            self._totp.pop(email, None)

    # --- API side ---------------------------------------------------------

    def _send_code(self, email: str, purpose: str) -> None:
        code = six_digits()
        self._codes[(email, purpose)] = code
        self._last_code[email] = (code, purpose)
        self._announce(f"code for {email}: {code}")

    def _code_matches(self, email: str, purpose: str, code: str) -> bool:
        expected = self._codes.get((email, purpose))
        return expected is not None and secrets.compare_digest(expected, code)

    def register(self, body, now: int):
        fields = text_fields(body, "email", "password")
        if fields is None:
            return error(400, BAD_REQUEST)
        email, password = fields
        if len(password) < MIN_PASSWORD:
            return error(400, SHORT_PASSWORD)
        with self._lock:
            if email in self._accounts:
                return error(409, EMAIL_TAKEN)
            self._accounts[email] = Account(email, password, uuid.uuid4().hex)
            self._send_code(email, "verify")
        return OK

    def login(self, body, now: int):
        fields = text_fields(body, "email", "password")
        if fields is None:
            return error(400, BAD_REQUEST)
        email, password = fields
        with self._lock:
            account = self._accounts.get(email)
            if account is None or not secrets.compare_digest(account.password, password):
                return error(401, BAD_CREDENTIALS)
            if not account.verified:
                return error(403, NOT_VERIFIED)
            refusal = self._second_factor_refusal(email, body.get("totp_code"))
            if refusal:
                return refusal
        return 200, {"token": self._tokens.issue(account.email, account.uuid, now)}

    def _second_factor_refusal(self, email: str, given):
        expected = self._totp.get(email)
        if expected is None:
            return None
        if not given:
            return error(401, TOTP_REQUIRED)
        if not isinstance(given, str):
            return error(401, TOTP_INVALID)
        if not (expected(given) if callable(expected) else secrets.compare_digest(expected, given)):
            return error(401, TOTP_INVALID)
        return None

    def verify_email(self, body, now: int):
        fields = text_fields(body, "email", "code")
        if fields is None:
            return error(400, BAD_REQUEST)
        email, code = fields
        with self._lock:
            account = self._accounts.get(email)
            if account is not None and account.verified:
                return error(409, ALREADY_VERIFIED)
            if account is None or not self._code_matches(email, "verify", code):
                return error(400, BAD_CODE)
            account.verified = True
            del self._codes[(email, "verify")]
        return 200, {"token": self._tokens.issue(account.email, account.uuid, now)}

    def resend_code(self, body, now: int):
        fields = text_fields(body, "email", "purpose")
        if fields is None:
            return error(400, BAD_REQUEST)
        email, purpose = fields
        if purpose not in PURPOSES:
            return error(400, BAD_PURPOSE)
        with self._lock:
            account = self._accounts.get(email)
            if account is None:
                return error(404, NO_ACCOUNT)
            if purpose == "verify" and account.verified:
                return error(409, ALREADY_VERIFIED)
            self._send_code(email, purpose)
        return OK

    def forgot_password(self, body, now: int):
        fields = text_fields(body, "email")
        if fields is None:
            return error(400, BAD_REQUEST)
        with self._lock:
            if fields[0] in self._accounts:  # an unknown address gets the same answer, and no code
                self._send_code(fields[0], "reset")
        return OK

    def verify_reset_code(self, body, now: int):
        fields = text_fields(body, "email", "code")
        if fields is None:
            return error(400, BAD_REQUEST)
        email, code = fields
        with self._lock:
            if not self._code_matches(email, "reset", code):
                return error(400, BAD_CODE)
        return OK

    def reset_password(self, body, now: int):
        fields = text_fields(body, "email", "code", "new_password")
        if fields is None:
            return error(400, BAD_REQUEST)
        email, code, new_password = fields
        with self._lock:
            if email not in self._accounts or not self._code_matches(email, "reset", code):
                return error(400, BAD_CODE)
            if len(new_password) < MIN_PASSWORD:
                return error(400, SHORT_PASSWORD)
            self._accounts[email].password = new_password
            del self._codes[(email, "reset")]
        return OK

    def dynamic_config(self, email: str, now: int):
        with self._lock:
            carrier, expires_at = self._carriers.get(email, ("http2", None))
        return 200, {"vless_carrier": carrier,
                     "expires_at": expires_at if expires_at is not None else now + DEFAULT_CARRIER_TTL_S}
