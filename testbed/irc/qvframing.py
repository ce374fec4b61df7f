"""The chat framing over IRC, written apart from the application: the cut of
a text into PRIVMSG payloads (plain, or Base64 fragments behind U+001D
"qvfrag1:") and the reassembly of fragments. The assistant bot speaks it, and
the application's tests take their known answers from it.

  qvframing.py cut CHANNEL ID PREFIX_BYTES   text on stdin -> JSON list of payloads
  qvframing.py cut-many     JSON [[text, channel, id, prefix_bytes]...] on stdin
                            -> JSON list of payload lists
"""
import base64
import json
import sys

LINE_BUDGET = 510
MARKER = "\x1d"
TAG = "qvfrag1:"


def utf8_len(text: str) -> int:
    return len(text.encode("utf-8", "surrogatepass"))


def plain_split(text: str, channel: str, prefix_bytes: int = 0):
    budget = LINE_BUDGET - prefix_bytes - utf8_len(f"PRIVMSG {channel} :")
    if budget < 4:
        raise ValueError("channel too long")
    out = []
    for line in text.replace("\r\n", "\n").replace("\r", "\n").split("\n"):
        if not line:
            out.append(" ")
            continue
        current, size = "", 0
        for ch in line:
            n = utf8_len(ch)
            if size + n > budget and current:
                out.append(current)
                current, size = "", 0
            current += ch
            size += n
        if current:
            out.append(current)
    return out


def payloads(text: str, channel: str, message_id: str, prefix_bytes: int = 0):
    plain = plain_split(text, channel, prefix_bytes)
    if len(plain) == 1 and "\n" not in text and "\r" not in text:
        return plain
    encoded = base64.b64encode(text.encode("utf-8")).decode("ascii")
    header = f"{MARKER}{TAG}{message_id}:00000000:00000000:"
    budget = LINE_BUDGET - prefix_bytes - utf8_len(f"PRIVMSG {channel} :") - utf8_len(header)
    if budget < 16:
        raise ValueError("channel too long")
    slices = [encoded[i:i + budget] for i in range(0, len(encoded), budget)]
    width = max(8, len(str(len(slices))))
    return [f"{MARKER}{TAG}{message_id}:{i:0{width}d}:{len(slices):0{width}d}:{piece}"
            for i, piece in enumerate(slices)]


def parse(text: str):
    """(id, index, total, piece) or None."""
    if not text.startswith(MARKER + TAG):
        return None
    parts = text[len(MARKER + TAG):].split(":", 3)
    if len(parts) != 4 or not parts[0] or not parts[1].isdigit() or not parts[2].isdigit():
        return None
    index, total = int(parts[1]), int(parts[2])
    if total < 1 or index >= total:
        return None
    return parts[0], index, total, parts[3]


class Reassembler:
    def __init__(self):
        self.sets = {}

    def add(self, sender: str, fragment):
        """The finished text when this fragment completes its set, else None."""
        message_id, index, total, piece = fragment
        key = (sender, message_id)
        entry = self.sets.setdefault(key, (total, {}))
        if entry[0] != total:
            del self.sets[key]
            return None
        entry[1][index] = piece
        if len(entry[1]) < total:
            return None
        del self.sets[key]
        joined = "".join(entry[1][i] for i in range(total))
        return base64.b64decode(joined, validate=True).decode("utf-8")


def main() -> int:
    if len(sys.argv) == 5 and sys.argv[1] == "cut":
        text = sys.stdin.buffer.read().decode("utf-8")
        print(json.dumps(payloads(text, sys.argv[2], sys.argv[3], int(sys.argv[4]))))
        return 0
    if len(sys.argv) == 2 and sys.argv[1] == "cut-many":
        cases = json.loads(sys.stdin.buffer.read().decode("utf-8"))
        print(json.dumps([payloads(text, channel, i, prefix) for text, channel, i, prefix in cases]))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
