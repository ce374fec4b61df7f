#!/usr/bin/env python3
"""Writes the seed corpus of the AI readers' fuzz targets into corpus/<target>/:
a few valid inputs and a few near misses each. Run again after changing it;
the files are checked in, next to inputs kept from findings. Fragment lines
come from the testbed's own cutter (testbed/irc/qvframing.py)."""
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "testbed", "irc"))
import qvframing  # noqa: E402


def write(target, seeds):
    # Other files in the folder are inputs that once showed a fault: kept.
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        if isinstance(data, str):
            data = data.encode()
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


# --- IRC line reader: records of (length, bytes) or (0, repeat, byte) --------

def chunks(*parts):
    out = b""
    for part in parts:
        if isinstance(part, tuple):  # (repeat count in 128s, byte)
            out += bytes([0, part[0], part[1]])
            continue
        if isinstance(part, str):
            part = part.encode()
        while part:
            out += bytes([min(len(part), 255)]) + part[:255]
            part = part[255:]
    return out


write("irc_line_reader", {
    "registration": chunks(":irc.test 001 qv :Welcome\r\n:irc.test 376 qv :End of MOTD\r\nPING :x\r\n"),
    "split_crlf": chunks(":a PRIVMSG #ai :hi\r", "\n:a PRIVMSG #ai :again\r\n"),
    "split_utf8": chunks(":a PRIVMSG #ai :caf\xc3".encode("latin-1"), b"\xa9 \xd8\xb3\xd9\x84\r\n"),
    "invalid_utf8": chunks(b":a PRIVMSG #ai :\xff\xfe\xc3(\r\n"),
    "lone_lf": chunks("one\ntwo\r\n"),
    "over_long": chunks(":a PRIVMSG #ai :", (130, ord("x")), "\r\nnext\r\n"),
    "over_long_cr_split": chunks((128, ord("y")), "\r", "\nafter\r\n"),
})


# --- Fragment reassembly: PRIVMSG texts for FuzzedDataProvider --------------
# The provider reads texts from the front (a backslash escapes, "\\" then
# another byte ends a text) and numbers from the back, so a seed is a run of
# texts ended by "\\\n" and a tail of operation bytes.

def texts(*lines, tail=b""):
    out = b""
    for line in lines:
        out += line.encode().replace(b"\\", b"\\\\") + b"\\\n"
    return out + tail


def ops(*numbers):
    """The provider's numbers in the order the target reads them."""
    return bytes(reversed(numbers))


answer = "# Title\n\n- one\n- two\n\n```\ncode\n```\n" + "سلام دنیا " * 30
fragments = qvframing.payloads(answer, "#ai", "m1")
write("framing_receiver", {
    "whole_set": texts(*fragments, tail=bytes([0] * 8)),
    "reversed_set": texts(*reversed(fragments), tail=bytes([0] * 8)),
    "missing_one": texts(*fragments[1:], tail=bytes([0] * 8)),
    "lying_total": texts(fragments[0].replace(":00000000:", ":00000000:0", 1), *fragments[1:], tail=bytes([0] * 8)),
    "long_plain": texts("x" * 450, "y" * 450, "end", tail=bytes([0] * 8)),
    "cut_message": bytes([1, 0, 0, 0]) + texts(answer, tail=bytes([1] * 8)),
    # A whole set, a late copy of one of its pieces, then another answer of
    # the same piece count under its id.
    "stray_piece_then_reused_id": texts(answer, answer.replace("سلام", "درود"),
                                        tail=ops(1, 0, 0, 0, 0, 0, 6, 1, 1, 1, 0, 0, 0, 0, 0, 0)),
    # A whole set, then under its id an answer that opens as it does, with a
    # late copy of the first set's piece among its pieces.
    "shared_opening_under_reused_id": texts(answer, answer[:-5] + "edit.",
                                            tail=ops(1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1)),
    # A set of one piece, then under its id an answer of two, a late copy of
    # the first set's piece between its pieces.
    # (A range of one value reads no byte: no victim or pick of one piece.)
    "other_count_stray_mid_answer": texts(answer[:40], answer,
                                          tail=ops(1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1)),
})


# --- AI records: a selector byte (0 status, 1 usage, 2 catalogue, 3 installed)

def record(selector, value):
    return bytes([selector]) + (value if isinstance(value, bytes) else json.dumps(value).encode())


write("ai_records", {
    "status_ready": record(0, {"status": "ready", "created_at": 1700000000, "public_ipv4": "127.0.0.5",
                               "gateway_admin_token": "tok", "irc": {"host": "127.0.0.1", "port": 6697,
                                                                      "channel": "#ai", "nickname": "qv"}}),
    "status_provisioning": record(0, {"status": "provisioning", "created_at": 1700000000.9}),
    "status_bad_irc": record(0, {"status": "ready", "irc": [1]}),
    "status_huge_time": record(0, b'{"status":"missing","created_at":18446744073709551615}'),
    "usage": record(1, {"buckets": [{"cost": 1.5, "request_count": 3}, {"cost": 0.25, "request_count": 2.9}],
                        "weekly_limit": 10.0, "partial": False}),
    "usage_extremes": record(1, b'{"buckets":[{"cost":1e308,"request_count":9223372036854775807},'
                                b'{"cost":1e308,"request_count":9223372036854775807}],"weekly_limit":1e-308}'),
    "usage_bad_partial": record(1, {"buckets": None, "partial": "yes"}),
    "catalog": record(2, {"featured": [{"skill_id": "web", "name": "Web", "description": "d",
                                         "install_target": "clawhub:web", "category": "research", "featured": True}],
                          "all": [{"skill_id": "", "name": "Nameless"}]}),
    "installed": record(3, {"skills": [{"skill_id": "web", "status": "installed"},
                                       {"skill_id": "x", "status": "error", "last_error": "boom"}]}),
    "nested": record(3, b"[" * 5000),
    "not_utf8": record(0, b'{"status":"\xff"}'),
})
