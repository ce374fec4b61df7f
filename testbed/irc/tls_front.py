#!/usr/bin/env python3
"""A TLS front for ngircd: ngircd's own TLS port reads 2 KiB at a time and
holds the rest of a record until the client writes again, so a long prompt
would trickle in. This front terminates TLS and relays bytes both ways to
ngircd's plain loopback port as they come.

  tls_front.py --name NAME --listen PORT --cert PEM --key KEY --target PORT
"""
import argparse
import asyncio
import ssl
import sys


async def pump(reader, writer) -> None:
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (OSError, ssl.SSLError):
        pass
    finally:
        writer.close()


async def serve(client_reader, client_writer, target: int) -> None:
    try:
        up_reader, up_writer = await asyncio.open_connection("127.0.0.1", target)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pump(client_reader, up_writer), pump(up_reader, client_writer))


async def run(args) -> None:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = await asyncio.start_server(lambda r, w: serve(r, w, args.target), "127.0.0.1", args.listen,
                                        ssl=context)
    async with server:
        await server.serve_forever()


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True)
    parser.add_argument("--listen", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--target", type=int, required=True)
    asyncio.run(run(parser.parse_args()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
