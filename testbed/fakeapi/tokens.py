"""The two kinds of token the fake service issues, each under a key made at
start or taken from the saved state (see state.py):

- session tokens: JWT-shaped "header.payload.signature", HMAC-SHA256; the
  application reads the payload claims and never checks the signature;
- device secrets: "payload.signature", Ed25519 over the ASCII payload part;
  the application verifies them against the public key hex it ships.
"""
import base64
import binascii
import hashlib
import hmac
import json
import os
import re
import threading

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

B64URL = re.compile(r"[A-Za-z0-9_-]*")
SESSION_TTL_S = 3600
DEFAULT_DEVICE_SECRET_TTL_S = 30 * 24 * 3600


def b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def b64url_decode(text: str) -> bytes:
    """Strict: a character outside the base64url alphabet (a blank too) is an error."""
    if not B64URL.fullmatch(text):
        raise binascii.Error("not base64url")
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def json_part(value) -> str:
    return b64url(json.dumps(value, separators=(",", ":")).encode())


def decode_json_part(part: str):
    """The JSON object in a base64url part, or None when it is not one."""
    try:
        value = json.loads(b64url_decode(part))
    except (ValueError, binascii.Error):
        return None
    return value if isinstance(value, dict) else None


def unexpired(claims, now: int) -> bool:
    exp = claims.get("exp") if claims else None
    return isinstance(exp, int) and not isinstance(exp, bool) and exp > now


class SessionTokens:
    HEADER = {"alg": "HS256", "typ": "JWT"}

    def __init__(self, key: bytes = None):
        self._key = key if key is not None else os.urandom(32)

    def key(self) -> bytes:
        return self._key

    def _sign(self, signed_part: str) -> str:
        return b64url(hmac.new(self._key, signed_part.encode("ascii"), hashlib.sha256).digest())

    def issue(self, email: str, uuid: str, now: int) -> str:
        claims = {"sub": email, "email": email, "uuid": uuid, "exp": now + SESSION_TTL_S}
        signed_part = f"{json_part(self.HEADER)}.{json_part(claims)}"
        return f"{signed_part}.{self._sign(signed_part)}"

    def claims(self, token: str, now: int):
        """The claims of a token this fake issued and that has not expired, else None."""
        parts = token.split(".")
        if len(parts) != 3:
            return None
        signed_part = f"{parts[0]}.{parts[1]}"
        if not hmac.compare_digest(self._sign(signed_part), parts[2]):
            return None
        claims = decode_json_part(parts[1])
        return claims if unexpired(claims, now) else None


class DeviceSecrets:
    def __init__(self, private_key: bytes = None):
        self._key = (Ed25519PrivateKey.from_private_bytes(private_key) if private_key is not None
                     else Ed25519PrivateKey.generate())
        self._lock = threading.Lock()
        self._ttl_s = DEFAULT_DEVICE_SECRET_TTL_S

    def public_key_hex(self) -> str:
        raw = self._key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        return raw.hex()

    def private_key(self) -> bytes:
        return self._key.private_bytes(serialization.Encoding.Raw, serialization.PrivateFormat.Raw,
                                       serialization.NoEncryption())

    def set_ttl(self, seconds: int) -> None:
        with self._lock:
            self._ttl_s = seconds

    def reset_ttl(self) -> None:
        self.set_ttl(DEFAULT_DEVICE_SECRET_TTL_S)

    def issue(self, now: int) -> str:
        with self._lock:
            ttl_s = self._ttl_s
        payload = json_part({"exp": now + ttl_s, "device": os.urandom(16).hex()})
        return f"{payload}.{b64url(self._key.sign(payload.encode('ascii')))}"

    def is_valid(self, secret: str, now: int) -> bool:
        payload, dot, signature = secret.rpartition(".")
        if not dot:
            return False
        try:
            self._key.public_key().verify(b64url_decode(signature), payload.encode("ascii"))
        except (InvalidSignature, ValueError, binascii.Error, UnicodeEncodeError):
            return False
        return unexpired(decode_json_part(payload), now)
