#!/usr/bin/env python3
"""A real IRC server with the assistant, as a ctest fixture ("irc").

  irc_fixture.py start DIR PKI_DIR   ngircd on a free plain loopback port,
                                     the TLS front with PKI_DIR/ai-irc.pem
                                     (issued by the AI CA) -> DIR/irc_front.port,
                                     a second front with a certificate of
                                     another CA -> DIR/irc_stranger.port, and
                                     the assistant in "#openclaw"
  irc_fixture.py stop DIR

ngircd: plain IRC, no services, nicknames up to 31 characters, no flood
penalties; the assistant is an operator so it can close a connection.
"""
import pathlib
import socket
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE))
from peer_process import fixture_main, start_peer, stop_peer  # noqa: E402
import whole_file  # noqa: E402

import assistant  # noqa: E402

PEERS = ("assistant", "irc_stranger", "irc_front", "ngircd")


def ngircd_config(directory: pathlib.Path, port: int) -> str:
    (directory / "include").mkdir(exist_ok=True)
    (directory / "motd").write_text("Quenvex testbed\n")
    return f"""[Global]
Name = irc.quenvex.test
Info = Quenvex testbed
Listen = 127.0.0.1
Ports = {port}
MotdFile = {directory}/motd
[Limits]
MaxNickLength = 31
MaxConnectionsIP = 0
MaxJoins = 0
PingTimeout = 600
PongTimeout = 600
MaxPenaltyTime = 0
[Options]
IncludeDir = {directory}/include
DNS = no
Ident = no
PAM = no
OperCanUseMode = yes
[Operator]
Name = {assistant.OPER_NAME}
Password = {assistant.OPER_PASSWORD}
"""


def answers(port: int) -> bool:
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def start(directory: pathlib.Path, pki_dir: str) -> int:
    pki = pathlib.Path(pki_dir).resolve()
    directory.mkdir(parents=True, exist_ok=True)
    conf = directory / "ngircd.conf"

    def ngircd(port: int):
        conf.write_text(ngircd_config(directory, port))
        return ["ngircd", "-n", "-f", str(conf)]

    if start_peer(directory, "ngircd", ngircd, answers):
        return 1
    plain = int((directory / "ngircd.port").read_text())

    def front(name: str, stem: str):
        return lambda port: [sys.executable, str(HERE / "tls_front.py"), "--name", name, "--listen", str(port),
                             "--cert", str(pki / f"{stem}.pem"), "--key", str(pki / f"{stem}.key"),
                             "--target", str(plain)]

    if start_peer(directory, "irc_front", front("irc_front", "ai-irc"), answers):
        return 1
    if start_peer(directory, "irc_stranger", front("irc_stranger", "origin"), answers):
        return 1
    ready = directory / "assistant.ready"
    ready.unlink(missing_ok=True)
    return start_peer(directory, "assistant",
                      lambda port: [sys.executable, str(HERE / "assistant.py"), "--port", str(plain),
                                    "--ready-file", str(ready)],
                      lambda port: bool(whole_file.read(ready, str.strip)))


def stop(directory: pathlib.Path) -> int:
    for name in PEERS:
        stop_peer(directory, name)
    return 0


if __name__ == "__main__":
    sys.exit(fixture_main(__doc__, start, stop, start_args=1))
