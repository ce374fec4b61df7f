#!/usr/bin/env python3
"""The testbed of scripts/run: every peer started at once, each as soon as
the peers it points at are ready, and all of them awaited together.

  run_peers.py start RUN_DIR NODE_BINARY STATE_FILE
      test certificates (RUN_DIR/pki, made again only when missing or old),
      unbound, the fake REST API (keeping its state in STATE_FILE), nginx in
      front of it, the test node; then the server directory naming the node
      is written into RUN_DIR/assets and served by the mirrors. ngircd with
      its TLS front and the assistant bot; the AI gateway at port 18800 of a
      free address of its certificate's block (another session or a test run
      may hold one), inside the fake, which reports the IRC front as the AI
      server's; the test AI CA is copied into RUN_DIR/assets.
      Each peer prints one line when it is ready; exits non-zero when one
      did not start (those started are left for `stop`).
  run_peers.py stop RUN_DIR
      stops every peer by its pid, all at once.

The peers' folders are RUN_DIR/unbound, fakeapi, nginx, node and irc, as the
fixtures write them (ports, pids, logs).
"""
import importlib
import json
import pathlib
import shutil
import subprocess
import sys
import threading
import time
import urllib.request

HERE = pathlib.Path(__file__).resolve().parent

DIRECTORY_KEY_HEX = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
NODE_KEY_HEX = "a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0"
# The certificates last a year; made again a good while before that.
PKI_KEPT_S = 180 * 24 * 3600


def _load(relative: str, name: str):
    """Imports a fixture from its own folder (each lives beside the files it uses)."""
    folder = str((HERE / relative).parent)
    if folder not in sys.path:
        sys.path.append(folder)
    return importlib.import_module(name)


unbound_fixture = _load("dns/unbound_fixture.py", "unbound_fixture")
fakeapi_fixture = _load("fakeapi/fakeapi_fixture.py", "fakeapi_fixture")
nginx_fixture = _load("origin/nginx_fixture.py", "nginx_fixture")
node_fixture = _load("testnode/node_fixture.py", "node_fixture")
irc_fixture = _load("irc/irc_fixture.py", "irc_fixture")


class Step(threading.Thread):
    """One start, run once the steps it needs have succeeded."""

    def __init__(self, name: str, needs, action):
        super().__init__(name=name, daemon=True)
        self.needs, self.action, self.ok = needs, action, False

    def run(self):
        for step in self.needs:
            step.join()
        if all(step.ok for step in self.needs):
            try:
                self.ok = self.action() == 0
            except Exception as exc:  # a peer that cannot start is reported, not raised
                print(f"{self.name} failed: {exc}", file=sys.stderr)


def pki_is_fresh(pki: pathlib.Path) -> bool:
    files = [pki / name for name in ("ca.pem", "origin.pem", "origin.key", "ai-gateway.pem", "ai-irc.pem")]
    return all(f.exists() for f in files) and time.time() - (pki / "ca.pem").stat().st_mtime < PKI_KEPT_S


def make_pki(pki: pathlib.Path) -> int:
    if pki_is_fresh(pki):
        return 0
    return subprocess.run([sys.executable, str(HERE / "pki/make_test_pki.py"), str(pki)]).returncode


def write_assets(run: pathlib.Path) -> int:
    """The server directory naming the test node, and the fake's device-secret
    key, written into the assets folder by the fake itself; the mirrors serve
    the same directory, so the program's refresh finds it there."""
    node_addr = (run / "node" / "node.addr").read_text().strip()
    groups = [{"servers": [{"type": "cdn", "server_addr": node_addr, "decoy_sni": "node.test",
                            "signing_key_hex": NODE_KEY_HEX}]}]
    control(run, "/write-assets", {"dir": str(run / "assets"), "key_hex": DIRECTORY_KEY_HEX, "version": 1,
                                   "plaintext": json.dumps(groups), "mirror": True})
    return 0


def control(run: pathlib.Path, path: str, value: dict) -> dict:
    control_port = (run / "fakeapi" / fakeapi_fixture.CONTROL_PORT_FILE).read_text().strip()
    request = urllib.request.Request(f"http://127.0.0.1:{control_port}{path}", data=json.dumps(value).encode(),
                                     headers={"content-type": "application/json"})
    return json.loads(urllib.request.urlopen(request, timeout=10).read() or b"{}")


def set_up_ai(run: pathlib.Path) -> int:
    """The AI CA among the assets, the gateway inside the fake, and the IRC
    front as the AI server's chat."""
    pki = run / "pki"
    shutil.copy(pki / "ai-assets" / "quenvex-ai-ca.crt", run / "assets" / "quenvex-ai-ca.crt")
    # The port is the product's: the address is whichever of the block is free.
    gateway = control(run, "/ai/gateway", {"address": "auto", "cert": str(pki / "ai-gateway.pem"),
                                           "key": str(pki / "ai-gateway.key")})
    port = int((run / "irc" / "irc_front.port").read_text())
    control(run, "/ai/settings", {"irc": {"host": "127.0.0.1", "port": port, "channel": "#openclaw"},
                                  "gateway_address": gateway["address"], "provision_s": 20})
    return 0


def start(run: pathlib.Path, node_binary: str, state_file: str) -> int:
    pki, unbound, fakeapi, nginx, node = (run / n for n in ("pki", "unbound", "fakeapi", "nginx", "node"))
    (run / "assets").mkdir(parents=True, exist_ok=True)
    certificates = Step("test certificates", [], lambda: make_pki(pki))
    dns = Step("unbound", [], lambda: unbound_fixture.start(unbound))
    api = Step("fakeapi", [], lambda: fakeapi_fixture.start(fakeapi, state_file))
    origin = Step("nginx", [certificates, api],
                  lambda: nginx_fixture.start(nginx, str(pki), str(fakeapi / "fakeapi.port")))
    relay = Step("quenvex-testnode", [dns, origin],
                 lambda: node_fixture.start(node, node_binary, str(unbound / "unbound.port"),
                                            str(nginx / "nginx.port")))
    assets = Step("server directory", [api, relay], lambda: write_assets(run))
    irc = Step("ngircd and the assistant", [certificates], lambda: irc_fixture.start(run / "irc", str(pki)))
    ai = Step("AI gateway", [certificates, api, irc, assets], lambda: set_up_ai(run))
    steps = [certificates, dns, api, origin, relay, assets, irc, ai]
    for step in steps:
        step.start()
    for step in steps:
        step.join()
    return 0 if all(step.ok for step in steps) else 1


def stop(run: pathlib.Path) -> int:
    stops = [threading.Thread(target=fixture.stop, args=(run / folder,)) for fixture, folder in
             ((node_fixture, "node"), (nginx_fixture, "nginx"), (fakeapi_fixture, "fakeapi"),
              (unbound_fixture, "unbound"), (irc_fixture, "irc"))]
    for thread in stops:
        thread.start()
    for thread in stops:
        thread.join()
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "start":
        sys.exit(start(pathlib.Path(sys.argv[2]).resolve(), sys.argv[3], sys.argv[4]))
    if len(sys.argv) == 3 and sys.argv[1] == "stop":
        sys.exit(stop(pathlib.Path(sys.argv[2]).resolve()))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
