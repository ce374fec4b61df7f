#!/usr/bin/env python3
"""The AI assistant of the testbed: an IRC bot that joins the channel and
answers every prompt deterministically, speaking the chat framing both ways
(qvframing.py) and keeping room for the prefix the server relays its lines
with (its own mask, from its JOIN echo).

  assistant.py --port P [--host H] [--nick N] [--channel C]... [--ready-file F]

It joins "#openclaw" and "#e2e1" to "#e2e9" unless channels are given (tests
running side by side each take their own channel), and answers in the
channel a prompt came from.
  assistant.py --render N     prints the Markdown answer of N UTF-8 bytes

Prompts (anything else is answered "received <bytes> bytes sha256 <hex>"):
  !answer N     the Markdown answer of N bytes, as fragments
  !plain N      the answer's text without line breaks, as plain lines of
                450 bytes sent back to back (a peer without the framing)
  !late S N     the answer of N bytes after S seconds
  !silent       no answer
  !shuffle N    the fragments in reverse order
  !drop N       the fragments without the second one
  !stray N      three answers of N bytes under one id ("B\n", "C\n" before the
                later two), each followed by a late copy of its last fragment
  !reuse N      two answers of N bytes under one id, the second the first with
                its end replaced by EDITED_END (so all but its last pieces are
                the first's), a late copy of the first's last fragment between
  !kill         the server closes the asker's connection (KILL, as operator)
"""
import argparse
import hashlib
import pathlib
import socket
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import qvframing  # noqa: E402
import whole_file  # noqa: E402

OPER_NAME = "assistant"
OPER_PASSWORD = "testbed-only"
PLAIN_LINE_BYTES = 450
EDITED_END = "\n\nEdited.\n"

BLOCK = """# Answer

Here is what I found, step by step:

- **First**, read the [guide](https://example.test/guide) and run `quenvex --help`.
- Second, check the *status* page.
  1. Nested item one
  2. Nested item two

## Code

```python
def greet(name):
    return f"Hello, {name}!"
```

> Quoted text in five languages:
> English: the quick brown fox.
> Русский: съешь же ещё этих мягких французских булок.
> Español: el veloz murciélago hindú comía feliz cardillo y kiwi.
> 简体中文: 敏捷的棕色狐狸跳过了懒狗。
> فارسی: به نام خداوند جان و خرد

"""


def render(size: int) -> str:
    """A Markdown text of exactly `size` UTF-8 bytes (cut at a character,
    padded with dots)."""
    text = ""
    while len(text.encode()) < size:
        text += BLOCK
    data = text.encode()[:size]
    cut = data.decode("utf-8", "ignore")
    return cut + "." * (size - len(cut.encode()))


class Bot:
    def __init__(self, args):
        self.args = args
        self.sock = socket.create_connection((args.host, args.port))
        self.lock = threading.Lock()
        self.mask = None
        self.frames = qvframing.Reassembler()
        self.counter = 0

    def send(self, line: str) -> None:
        with self.lock:
            self.sock.sendall(line.encode("utf-8") + b"\r\n")

    def prefix_bytes(self) -> int:
        return len(self.mask.encode()) + 2 if self.mask else 100

    def next_id(self) -> str:
        self.counter += 1
        micros = int(time.time() * 1_000_000) + self.counter
        digits = "0123456789abcdefghijklmnopqrstuvwxyz"
        out = ""
        while True:
            out = digits[micros % 36] + out
            micros //= 36
            if not micros:
                return out

    def say(self, channel: str, text: str, order=None) -> None:
        parts = qvframing.payloads(text, channel, self.next_id(), self.prefix_bytes())
        if order == "reverse":
            parts = list(reversed(parts))
        elif order == "drop" and len(parts) > 1:
            parts = parts[:1] + parts[2:]
        for payload in parts:
            self.send(f"PRIVMSG {channel} :{payload}")

    def say_plain(self, channel: str, text: str) -> None:
        data = text.replace("\n", " ").encode()
        while data:
            piece = data[:PLAIN_LINE_BYTES].decode("utf-8", "ignore") or data[:4].decode("utf-8", "ignore")
            data = data[len(piece.encode()):]
            self.send(f"PRIVMSG {channel} :{piece}")

    def answer(self, channel: str, sender: str, prompt: str) -> None:
        words = prompt.split()
        command = words[0] if words else ""
        number = int(words[-1]) if len(words) > 1 and words[-1].isdigit() else 0
        if command == "!silent":
            return
        if command == "!answer":
            self.say(channel, render(number))
        elif command == "!plain":
            self.say_plain(channel, render(number))
        elif command == "!late":
            threading.Timer(int(words[1]), self.say, [channel, render(number)]).start()
        elif command == "!shuffle":
            self.say(channel, render(number), "reverse")
        elif command == "!drop":
            self.say(channel, render(number), "drop")
        elif command == "!stray":
            message_id = self.next_id()
            for prefix in ("", "B\n", "C\n"):
                text = prefix + render(number - len(prefix))
                parts = qvframing.payloads(text, channel, message_id, self.prefix_bytes())
                for payload in parts + parts[-1:]:
                    self.send(f"PRIVMSG {channel} :{payload}")
        elif command == "!reuse":
            message_id = self.next_id()
            first = qvframing.payloads(render(number), channel, message_id, self.prefix_bytes())
            edited = render(number - len(EDITED_END)) + EDITED_END
            second = qvframing.payloads(edited, channel, message_id, self.prefix_bytes())
            for payload in first + first[-1:] + second:
                self.send(f"PRIVMSG {channel} :{payload}")
        elif command == "!kill":
            self.send(f"KILL {sender} :closed by the testbed")
        else:
            data = prompt.encode("utf-8")
            self.say(channel, f"received {len(data)} bytes sha256 {hashlib.sha256(data).hexdigest()}")

    def on_line(self, line: str) -> None:
        if line.startswith("PING "):
            self.send("PONG " + line[5:])
            return
        parts = line.split(" ", 3)
        if len(parts) >= 2 and parts[1] == "001":
            self.send(f"OPER {OPER_NAME} {OPER_PASSWORD}")
            self.send("JOIN " + ",".join(self.args.channel))
            return
        if len(parts) >= 3 and parts[1] == "JOIN" and parts[0][1:].split("!")[0] == self.args.nick:
            self.mask = parts[0][1:]
            if self.args.ready_file:
                whole_file.write(self.args.ready_file, self.mask)
            return
        if len(parts) == 4 and parts[1] == "PRIVMSG" and parts[3].startswith(":"):
            sender = parts[0][1:].split("!")[0]
            channel = parts[2]
            if channel.lower() not in (c.lower() for c in self.args.channel) or sender == self.args.nick:
                return
            text = parts[3][1:]
            fragment = qvframing.parse(text)
            if fragment is not None:
                try:
                    text = self.frames.add((channel, sender), fragment)
                except ValueError:
                    text = None
                if text is None:
                    return
            self.answer(channel, sender, text)

    def run(self) -> None:
        self.send(f"NICK {self.args.nick}")
        self.send(f"USER {self.args.nick} 0 * :Testbed assistant")
        buffer = b""
        while True:
            chunk = self.sock.recv(65536)
            if not chunk:
                return
            buffer += chunk
            while b"\r\n" in buffer:
                raw, buffer = buffer.split(b"\r\n", 1)
                self.on_line(raw.decode("utf-8", "replace"))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int)
    parser.add_argument("--nick", default="assistant")
    parser.add_argument("--channel", action="append")
    parser.add_argument("--ready-file")
    parser.add_argument("--render", type=int)
    args = parser.parse_args()
    args.channel = args.channel or ["#openclaw"] + [f"#e2e{i}" for i in range(1, 10)]
    if args.render is not None:
        sys.stdout.buffer.write(render(args.render).encode())
        return 0
    Bot(args).run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
