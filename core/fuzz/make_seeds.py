#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into corpus/<target>/: a few
valid inputs and a few near misses each. Run again after changing it; the
files are checked in, next to inputs kept from findings. The decoy TLS streams follow the fixed random bytes,
key and time of tls_handshake.cpp, so the valid ones complete a handshake."""
import hashlib
import hmac
import os
import struct

from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives import serialization

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, seeds):
    # Other files in the folder are inputs that once showed a fault: kept.
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        if isinstance(data, str):
            data = data.encode()
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


# --- server groups JSON ------------------------------------------------------

KEY_HEX = "11" * 32


def server(kind="cdn", addr="192.0.2.1:443", sni="www.example.com", key=KEY_HEX, extra=""):
    return ('{"type":"%s","server_addr":"%s","decoy_sni":"%s","signing_key_hex":"%s"%s}'
            % (kind, addr, sni, key, extra))


write("server_groups_json", {
    "one_group": "[{\"servers\":[%s]}]" % server(),
    "two_groups": "[{\"servers\":[%s,%s]},{\"servers\":[%s]}]"
    % (server(), server("backend", "[2001:db8::1]:8443"), server(addr="198.51.100.7:443")),
    "unknown_keys": "[{\"note\":{\"a\":[1,2.5,null,true]},\"servers\":[%s]}]" % server(extra=',"x":[]'),
    "duplicate_key": "[{\"servers\":[%s],\"servers\":[]}]" % server(),
    "missing_field": '[{"servers":[{"type":"cdn","server_addr":"192.0.2.1:443","signing_key_hex":""}]}]',
    "bad_type": "[{\"servers\":[%s]}]" % server("relay"),
    "bad_key": "[{\"servers\":[%s]}]" % server(key="11" * 31),
    "bad_addr": "[{\"servers\":[%s]}]" % server(addr="example.com:443"),
    "empty_group": '[{"servers":[]}]',
    "empty": "[]",
    "trailing": "[{\"servers\":[%s]}] x" % server(),
    "deep": "[" * 130 + "]" * 130,
    "escapes": "[{\"servers\":[%s]}]" % server(sni="w\\u0077w.\\u00e9xample.com"),
})

# --- VLESS response ----------------------------------------------------------

write("vless_response", {
    "no_addons": b"\x00\x00",
    "payload": b"\x00\x00HTTP/1.1 200 OK\r\n",
    "pressure": b"\x00\x01\x10rest",
    "short_addons": b"\x00\x05abc",
    "bad_version": b"\x01\x00",
    "version_only": b"\x00",
})

# --- decoy TLS handshake -----------------------------------------------------

RANDOM_BYTE = b"\x5a"
SIGNING_KEY = b"\x11" * 32
UNIX_SECONDS = 1_800_000_000
DECOY_LABEL = b"quenvex-decoy-client-random-01"
SKE_PREFIX = bytes([0x03, 0x00, 0x1D, 0x20])
DECOY_CERTIFICATE = bytes([0x30, 0x82, 0x01, 0x00, 0x30, 0x81, 0xB8, 0xA0, 0x03, 0x02, 0x01, 0x02])


def prf(secret, label, seed, length):
    seed = label + seed
    out, a = b"", seed
    while len(out) < length:
        a = hmac.new(secret, a, hashlib.sha256).digest()
        out += hmac.new(secret, a + seed, hashlib.sha256).digest()
    return out[:length]


def u24(n):
    return struct.pack(">I", n)[1:]


def record(content_type, payload):
    return bytes([content_type, 3, 3]) + struct.pack(">H", len(payload)) + payload


def client_random(decoy):
    if not decoy:
        return RANDOM_BYTE * 32
    nonce = RANDOM_BYTE * 16
    tag = hmac.new(SIGNING_KEY, DECOY_LABEL + struct.pack(">Q", UNIX_SECONDS) + nonce, hashlib.sha256).digest()
    return nonce + tag[:16]


def server_hello_body(server_random, session_id=b""):
    return b"\x03\x03" + server_random + bytes([len(session_id)]) + session_id + b"\x00\x2f\x00"


def certificate_body(certificates):
    chain = b"".join(u24(len(c)) + c for c in certificates)
    return u24(len(chain)) + chain


def server_stream(decoy, finished_ok=True):
    """What a decoy server sends the fuzzed client, flags 0 (plain) or 1 (decoy)."""
    server_random = bytes(range(32))
    server_key = X25519PrivateKey.from_private_bytes(bytes(range(100, 132)))
    server_public = server_key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    crandom = client_random(decoy)
    params = SKE_PREFIX + server_public
    ske = params
    if decoy:
        ske += hmac.new(SIGNING_KEY, params + crandom + server_random, hashlib.sha256).digest()
    client_public = X25519PrivateKey.from_private_bytes(RANDOM_BYTE * 32).public_key()
    shared = server_key.exchange(client_public)
    master = prf(shared, b"master secret", crandom + server_random, 48)
    verify = prf(master, b"server finished", hashlib.sha256(crandom + server_random).digest(), 12)
    if not finished_ok:
        verify = bytes(12)
    return (record(0x16, server_hello_body(server_random))
            + record(0x16, certificate_body([DECOY_CERTIFICATE]))
            + record(0x16, bytes([12]) + ske)
            + record(0x16, bytes([14]))
            + record(0x14, b"\x01")
            + record(0x16, bytes([20]) + verify))


def client_hello_body():
    suites = [0x0A0A, 0x1301, 0x1302, 0x1303, 0x002F, 0x0035, 0x003C, 0x003D]
    host = b"www.example.com"
    sni = struct.pack(">HBH", len(host) + 3, 0, len(host)) + host
    exts = [(0x2A2A, b""), (0x0000, sni), (0x002B, b"\x04\x03\x04\x03\x03"),
            (0x000A, b"\x00\x06\x00\x1d\x00\x17\x00\x18")]
    ext_bytes = b"".join(struct.pack(">HH", t, len(d)) + d for t, d in exts)
    return (b"\x03\x03" + RANDOM_BYTE * 32 + b"\x00" + struct.pack(">H", 2 * len(suites))
            + b"".join(struct.pack(">H", s) for s in suites) + b"\x01\x00"
            + struct.pack(">H", len(ext_bytes)) + ext_bytes)


full_plain = server_stream(False)
write("tls_handshake", {
    "client_plain": b"\x00" + full_plain,
    "client_decoy": b"\x01" + server_stream(True),
    "client_decoy_grease_checked": b"\x07" + server_stream(True),
    "client_bad_finished": b"\x00" + server_stream(False, finished_ok=False),
    "client_cut_after_hello": b"\x00" + full_plain[:43],
    "client_wrong_record": b"\x00" + record(0x15, b"\x02\x28"),
    "parse_server_hello": b"\x80" + server_hello_body(bytes(32), b"\x01" * 32),
    "parse_certificate": b"\x80" + certificate_body([DECOY_CERTIFICATE, b"\x30\x03\x02\x01\x00"]),
    "parse_certificate_short": b"\x80" + u24(2) + b"\x00\x00",
    "parse_client_hello": b"\x80" + client_hello_body(),
})

# --- decoy TLS records -------------------------------------------------------

write("tls_records", {
    "sealed_small": b"\x80\x00\x05",
    "sealed_empty_then_data": b"\x80\x00\x00\x81\x01\x00",
    "sealed_full_split": b"\x83\x40\x00\x8f\x00\x20",
    "alert_then_sealed": b"\x04\x15\x03\x03\x00\x00\x80\x00\x10",
    "too_large": b"\x04\x17\x03\x03\xff\xff",
    "too_short": b"\x09\x17\x03\x03\x00\x04abcd",
    "forged": b"\x1c\x17\x03\x03\x00\x18" + bytes(24),
})

# --- DNS response ------------------------------------------------------------


def dns_name(name):
    return b"".join(bytes([len(p)]) + p.encode() for p in name.split(".") if p) + b"\x00"


def dns_message(ident, flags, questions, answers=(), authority=(), additional=()):
    head = struct.pack(">HHHHHH", ident, flags, len(questions), len(answers), len(authority), len(additional))
    body = b"".join(questions) + b"".join(answers) + b"".join(authority) + b"".join(additional)
    return head + body


def question(name, rtype):
    return dns_name(name) + struct.pack(">HH", rtype, 1)


def rr(owner, rtype, ttl, data):
    return owner + struct.pack(">HHIH", rtype, 1, ttl, len(data)) + data


NAME_PTR = b"\xc0\x0c"  # the question's name
RESPONSE = 0x8180
write("dns_response", {
    "a": dns_message(0x1234, RESPONSE, [question("api.example.com", 1)],
                     [rr(NAME_PTR, 1, 300, bytes([192, 0, 2, 7])), rr(NAME_PTR, 1, 30, bytes([192, 0, 2, 8]))]),
    "aaaa": dns_message(7, RESPONSE, [question("api.example.com", 28)],
                        [rr(NAME_PTR, 28, 86400, bytes.fromhex("20010db8000000000000000000000001"))]),
    "cname_then_a": dns_message(9, RESPONSE, [question("www.example.com", 1)],
                                [rr(NAME_PTR, 5, 60, dns_name("edge.example.net")),
                                 rr(dns_name("edge.example.net"), 1, 60, bytes([198, 51, 100, 1]))]),
    "nxdomain": dns_message(3, 0x8183, [question("nope.example.com", 1)], [],
                            [rr(b"\xc0\x11", 6, 3600, dns_name("ns.example.com") + dns_name("admin.example.com")
                                + struct.pack(">IIIII", 1, 7200, 900, 1209600, 300))]),
    "misfit_a": dns_message(5, RESPONSE, [question("api.example.com", 1)],
                            [rr(NAME_PTR, 1, 300, bytes([192, 0, 2, 7, 9])),
                             rr(NAME_PTR, 1, 300, bytes([192, 0, 2, 9]))]),
    "edns": dns_message(6, RESPONSE, [question("api.example.com", 1)],
                        [rr(NAME_PTR, 1, 300, bytes([192, 0, 2, 7]))], [],
                        [b"\x00" + struct.pack(">HHIH", 41, 1232, 0, 0)]),
    "truncated": dns_message(8, RESPONSE, [question("api.example.com", 1)],
                             [rr(NAME_PTR, 1, 300, bytes([192, 0, 2, 7]))])[:-2],
})

# --- HTTP response -----------------------------------------------------------

write("http_response", {
    "content_length": "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}",
    "extra_after_body": "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}trailing",
    "no_length": "HTTP/1.1 404 Not Found\r\nServer: x\r\n\r\nnot here",
    "plus_length": "HTTP/1.0 204 No Content\r\ncontent-length: +0\r\n\r\n",
    "chunked": "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
    "truncated": "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort",
    "bad_length": "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n",
    "bad_status": "HTTP/1.1 2x0 OK\r\n\r\n",
    "not_utf8": b"HTTP/1.1 200 \xc3\x28\r\n\r\n",
    "utf8_reason": "HTTP/1.1 200 Überall ✓\r\n\r\nbody",
    "no_head_end": "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n",
})

# --- extra request headers ---------------------------------------------------

write("extra_headers", {
    "one": "X-Request-Id: 42",
    "two": "Authorization: Bearer abc.def\r\nX-Trace:\tx",
    "no_space": "X-A:b",
    "bad_name": "Bad Name: x",
    "control_byte": "X-A: a\x01b",
    "bare_lf": "X-A: a\nX-B: b",
    "trailing_crlf": "X-A: a\r\n",
    "no_colon": "X-A a",
    "long": "X-A: " + "a" * 4092,
})

# --- QUIC API response -------------------------------------------------------


def frame(status, body, stated=None):
    return struct.pack(">HI", status, len(body) if stated is None else stated) + body


write("quic_api_response", {
    "ok": frame(200, b'{"ok":true}'),
    "empty": frame(204, b""),
    "too_long": frame(200, b"ab", 3),
    "too_short": frame(200, b"abcd", 1),
    "header_only_cut": b"\x00\xc8\x00\x00",
})

# --- C interface arguments: JSON NUL user id NUL carrier name -----------------

USER_HEX = "0123456789abcdef0123456789abcdef"


def c_args(json, user, carrier):
    return json.encode() + b"\0" + user.encode() + b"\0" + carrier.encode()


write("c_api_arguments", {
    "valid_quic": c_args("[{\"servers\":[%s]}]" % server(), USER_HEX, "QUIC"),
    "valid_http2": c_args("[{\"servers\":[%s]}]" % server(), USER_HEX, "http2"),
    "dashed_user": c_args("[{\"servers\":[%s]}]" % server(), "01234567-89ab-cdef-0123-456789abcdef", "quic "),
    "short_user": c_args("[{\"servers\":[%s]}]" % server(), USER_HEX[:31], "Quic"),
    "bad_json": c_args("[{\"servers\":", USER_HEX, ""),
    "not_utf8": b"[\xff]\0" + USER_HEX.encode() + b"\0qu\xc3",
})
