#!/usr/bin/env python3
"""A small HTTP forward proxy standing in for the host's local browser proxy.

  web_proxy.py PORT LOG

Listens on 127.0.0.1:PORT and writes one line per request to LOG
("CONNECT host:port", "GET http://host:port/path"), so tests see that the
browser's traffic went through it. It reaches loopback only: names under
.quenvex.test, "localhost" and 127.0.0.0/8 go to 127.0.0.1 on the asked port;
any other host gets 502 (CONNECT) or a closed connection. A refused upstream
is answered the same way, so the browser sees a failed load.
"""
import asyncio
import ipaddress
import sys
from urllib.parse import urlsplit

TEST_DOMAIN = ".quenvex.test"


def loopback_target(host: str):
    host = host.strip("[]").lower()
    if host == "localhost" or host.endswith(TEST_DOMAIN):
        return "127.0.0.1"
    try:
        address = ipaddress.ip_address(host)
    except ValueError:
        return None
    return str(address) if address.is_loopback else None


async def pipe(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.CancelledError):
        pass
    finally:
        try:
            writer.close()
        except Exception:
            pass


async def open_upstream(host: str, port: int):
    target = loopback_target(host)
    if target is None:
        return None
    try:
        return await asyncio.open_connection(target, port)
    except OSError:
        return None


class Proxy:
    def __init__(self, log_path: str):
        self.log = open(log_path, "a", buffering=1)

    async def serve(self, reader, writer):
        try:
            head = await reader.readuntil(b"\r\n\r\n")
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError):
            writer.close()
            return
        lines = head.decode("latin-1").split("\r\n")
        method, target, version = (lines[0].split(" ") + ["", "", ""])[:3]
        self.log.write(f"{method} {target}\n")
        if method == "CONNECT":
            host, _, port = target.rpartition(":")
            upstream = await open_upstream(host, int(port or 0)) if port.isdigit() else None
            if upstream is None:
                writer.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                await writer.drain()
                writer.close()
                return
            writer.write(b"HTTP/1.1 200 Connection Established\r\n\r\n")
            await writer.drain()
        else:
            url = urlsplit(target)
            upstream = await open_upstream(url.hostname or "", url.port or 80) if url.scheme == "http" else None
            if upstream is None:
                writer.close()
                return
            path = (url.path or "/") + (f"?{url.query}" if url.query else "")
            headers = [h for h in lines[1:] if h and not h.lower().startswith(("proxy-connection:", "connection:"))]
            request = "\r\n".join([f"{method} {path} {version}", *headers, "Connection: close", "", ""])
            upstream[1].write(request.encode("latin-1"))
        up_reader, up_writer = upstream
        await asyncio.gather(pipe(reader, up_writer), pipe(up_reader, writer))


async def main(port: int, log_path: str):
    proxy = Proxy(log_path)
    server = await asyncio.start_server(proxy.serve, "127.0.0.1", port)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    asyncio.run(main(int(sys.argv[1]), sys.argv[2]))
