"""Writer of the encrypted server-group directory ("QVSG"):

  bytes 0-3   "QVSG"
  bytes 4-7   version, u32 big-endian
  bytes 8-19  random 12-byte nonce
  bytes 20-   AES-256-GCM ciphertext of the UTF-8 plaintext, 16-byte tag last;
              the additional authenticated data is bytes 0-7
"""
import os
import struct

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

MAGIC = b"QVSG"
NONCE_BYTES = 12


def directory_key(key_hex: str) -> bytes:
    key = bytes.fromhex(key_hex)
    if len(key) != 32:
        raise ValueError("key_hex must be 64 hex digits")
    return key


def write_directory(plaintext: str, key_hex: str, version: int) -> bytes:
    header = MAGIC + struct.pack(">I", version)
    nonce = os.urandom(NONCE_BYTES)
    return header + nonce + AESGCM(directory_key(key_hex)).encrypt(nonce, plaintext.encode("utf-8"), header)
