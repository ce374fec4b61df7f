#!/usr/bin/env python3
"""nginx as the HTTPS API origin of the end-to-end tests (a ctest fixture).

  nginx_fixture.py start DIR PKI_DIR FAKEAPI_PORT_FILE
                              writes DIR/nginx.conf and the files it serves,
                              starts nginx on a free loopback port with
                              PKI_DIR/origin.pem, waits until it answers,
                              writes DIR/nginx.port
  nginx_fixture.py stop DIR   stops it by its pid

Locations:
  /status/200 /status/204 /status/404 /status/500   fixed answers
  /echo          the request line and the headers the client sent
  /exact, /over  answers of exactly 1 048 576 bytes and one byte more, head
                 included (sized after a probe of nginx's own head)
  /chunked       a chunked answer
  /api/ /mirror/ proxied to the fake REST API (its port in FAKEAPI_PORT_FILE)
                 with the request's headers and body as they came
"""
import pathlib
import socket
import ssl
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
from peer_process import answer_head, fixture_main, nginx_main_context, start_peer, stop_peer  # noqa: E402

NAME = "nginx"
LIMIT = 1_048_576
ECHO = ("$request\\nhost=$http_host\\nuser-agent=$http_user_agent\\naccept=$http_accept\\n"
        "connection=$http_connection\\ncontent-length=$http_content_length\\n"
        "content-type=$http_content_type\\nx-trace=$http_x_trace\\n")


# Headers and body go to the fake as the client sent them; answers stream
# back unbuffered, and a held answer outlives the client's own 15 s limit.
PROXY = """
      proxy_pass http://127.0.0.1:{fake_port};
      proxy_http_version 1.1;
      proxy_set_header Host $http_host;
      proxy_set_header Connection $http_connection;
      proxy_buffering off;
      proxy_request_buffering off;
      proxy_read_timeout 120s;
      proxy_send_timeout 120s;
"""


def config(directory: pathlib.Path, pki: pathlib.Path, port: int, fake_port: int) -> str:
    proxy = PROXY.format(fake_port=fake_port)
    return nginx_main_context(directory, 256) + f"""
  etag off;
  underscores_in_headers on;
  client_max_body_size 16m;
  default_type application/json;
  server {{
    listen 127.0.0.1:{port} ssl;
    ssl_certificate {pki}/origin.pem;
    ssl_certificate_key {pki}/origin.key;
    root {directory}/www;
    location = /status/200 {{ return 200 '{{"ok":true}}'; }}
    location = /status/204 {{ return 204; }}
    location = /status/404 {{ return 404 '{{"error":"not found"}}'; }}
    location = /status/500 {{ return 500 '{{"error":"boom"}}'; }}
    location = /echo {{ default_type text/plain; return 200 "{ECHO}"; }}
    location = /exact {{ default_type application/octet-stream; add_header Last-Modified "" always; try_files /exact.bin =404; }}
    location = /over {{ default_type application/octet-stream; add_header Last-Modified "" always; try_files /over.bin =404; }}
    location = /probe {{ default_type application/octet-stream; add_header Last-Modified "" always; try_files /probe.bin =404; }}
    location = /chunked {{ ssi on; default_type application/json; try_files /chunked.html =404; }}
    location /api/ {{ {proxy} }}
    location /mirror/ {{ {proxy} }}
  }}
}}
"""


def fetch_head(port: int, pki: pathlib.Path, path: str) -> bytes:
    context = ssl.create_default_context(cafile=str(pki / "ca.pem"))
    with socket.create_connection(("127.0.0.1", port), timeout=2) as raw:
        with context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
            tls.sendall(f"GET {path} HTTP/1.1\r\nHost: api\r\nConnection: close\r\n\r\n".encode())
            data = answer_head(tls)
    return data.split(b"\r\n\r\n", 1)[0] + b"\r\n\r\n"


def answers(port: int, pki: pathlib.Path) -> bool:
    try:
        return fetch_head(port, pki, "/status/204").startswith(b"HTTP/1.1 204")
    except OSError:
        return False


def size_the_limit_files(directory: pathlib.Path, port: int, pki: pathlib.Path) -> None:
    """nginx's head for a file of a seven-digit size is the same for every
    such size; the files are cut so that head and body make the limit."""
    www = directory / "www"
    head = len(fetch_head(port, pki, "/probe"))
    (www / "exact.bin").write_bytes(b"x" * (LIMIT - head))
    (www / "over.bin").write_bytes(b"x" * (LIMIT - head + 1))


def start(directory: pathlib.Path, pki_dir: str, fakeapi_port_file: str) -> int:
    pki = pathlib.Path(pki_dir).resolve()
    fake_port = int(pathlib.Path(fakeapi_port_file).read_text().strip())
    www = directory / "www"
    for sub in (www, directory / "tmp"):
        sub.mkdir(parents=True, exist_ok=True)
    (www / "probe.bin").write_bytes(b"x" * 1_000_000)
    (www / "chunked.html").write_text('{"chunked":"<!--# echo var="host" -->"}')
    conf = directory / "nginx.conf"

    def command(port: int):
        conf.write_text(config(directory, pki, port, fake_port))
        return [NAME, "-p", str(directory), "-c", str(conf), "-e", str(directory / "nginx.log")]

    status = start_peer(directory, NAME, command, lambda port: answers(port, pki))
    if status == 0:
        size_the_limit_files(directory, int((directory / f"{NAME}.port").read_text()), pki)
    return status


def stop(directory: pathlib.Path) -> int:
    return stop_peer(directory, NAME)


if __name__ == "__main__":
    sys.exit(fixture_main(__doc__, start, stop, start_args=2, run_files=(1,)))
