#!/usr/bin/env python3
"""The in-app browser's pages (a ctest fixture): nginx serving test pages on
plain HTTP; tinyproxy_fixture.py runs the proxy in front of them.

  browser_web_fixture.py start DIR   writes DIR/nginx.port, DIR/nginx_tls.port (the
                                     same pages over HTTPS, a certificate for
                                     0.0.0.0 from the test CA DIR/tls/ca.pem),
                                     and DIR/refused.port: a port nothing listens on
  browser_web_fixture.py stop DIR    stops nginx by its pid

Pages (reach them through the proxy as http://0.0.0.0:PORT/...):
  /a.html       "Page A", links to /b.html
  /b.html       "Page B"
  /slow.html    sent at 200 bytes a second (a load that stays running)
  /popup.html   tries to open a window from a script, without a click
  /blank.html   a link to /b.html with target=_blank, over the whole page
  /opener.html  a button over the whole page that opens /a.html with window.open
  /post-blank.html  a form over the whole page posting note=kept-body to /posted
                in a new window (target=_blank)
  /posted       titled with the method and the body it was sent ("POST note=kept-body")
  /data-blank.html  a link over the whole page to a data: page titled "Data", target=_blank
  /writer.html, /writer-blank.html  a button over the whole page that opens an empty
                window (window.open('') or 'about:blank') and writes a page titled
                "Written" into it; /writer-later.html writes it half a second later
  /open-empty.html  a button over the whole page that opens an empty window (window.open(''))
  /open-closer.html  a button over the whole page that opens /closer.html with window.open
  /closer.html  "Closer": a button over the whole page that retitles it "Closing" and
                runs window.close()
  /broken.html  answered with status 500 and a page of the server's
  anything else: nginx's own 404 page
"""
import pathlib
import socket
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from peer_process import fixture_main, free_port, nginx_main_context, start_peer, stop_peer  # noqa: E402
import whole_file  # noqa: E402

sys.path.insert(0, str(HERE.parent / "pki"))
from make_test_pki import NOW, certificate, name, new_key, write  # noqa: E402

FILL = "position:fixed;left:0;top:0;width:100%;height:100%;margin:0;border:0"


def button_page(title: str, onclick: str) -> str:
    """A page whose one button, over the whole page, runs `onclick`."""
    return (f'<html><head><title>{title}</title></head><body>'
            f'<button style="{FILL}" onclick="{onclick}">{title}</button></body></html>')


WRITE = "w.document.write('<title>Written</title><p>written by the opener</p>'); w.document.close();"

PAGES = {
    "a.html": '<html><head><title>Page A</title></head><body style="background:#e8f0ff">'
              '<h1>Page A</h1><a id="next" href="/b.html">to page B</a></body></html>',
    "b.html": '<html><head><title>Page B</title></head><body style="background:#fff0e0"><h1>Page B</h1></body></html>',
    "slow.html": "<html><head><title>Slow</title></head><body>" + "." * 40000 + "</body></html>",
    "popup.html": '<html><head><title>Popup</title></head><body><script>'
                  'document.title = window.open("/b.html") ? "opened" : "refused";</script></body></html>',
    "blank.html": f'<html><head><title>Blank</title></head><body>'
                  f'<a id="out" href="/b.html" target="_blank" style="display:block;{FILL}">to page B</a></body></html>',
    "opener.html": f'<html><head><title>Opener</title></head><body>'
                   f'<button style="{FILL}" onclick="window.open(\'/a.html\')">open page A</button></body></html>',
    "post-blank.html": f'<html><head><title>Post form</title></head><body>'
                       f'<form method="post" action="/posted" target="_blank">'
                       f'<input type="hidden" name="note" value="kept-body">'
                       f'<button style="{FILL}">post</button></form></body></html>',
    "data-blank.html": f'<html><head><title>Data link</title></head><body>'
                       f'<a href="data:text/html,%3Ctitle%3EData%3C/title%3E" target="_blank" style="display:block;{FILL}">'
                       f'data page</a></body></html>',
    "writer.html": button_page("Writer", "var w = window.open(''); " + WRITE),
    "writer-blank.html": button_page("Writer", "var w = window.open('about:blank'); " + WRITE),
    "writer-later.html": button_page("Writer", "var w = window.open(''); setTimeout(function () { " + WRITE + " }, 500);"),
    "open-empty.html": button_page("Open empty", "window.open('')"),
    "open-closer.html": button_page("Open closer", "window.open('/closer.html')"),
    "closer.html": button_page("Closer", "document.title = 'Closing'; window.close()"),
}


def make_tls(tls: pathlib.Path) -> None:
    """The test CA and a certificate of the pages for 0.0.0.0."""
    import datetime
    import ipaddress
    from cryptography import x509

    tls.mkdir(parents=True, exist_ok=True)
    valid = dict(not_before=NOW - datetime.timedelta(days=1), not_after=NOW + datetime.timedelta(days=30))
    ca_key, ca_name = new_key(), name("Quenvex Browser Test CA")
    write(str(tls), "ca", certificate(ca_key, ca_name, ca_key, ca_name, ca=True, **valid))
    key = new_key()
    sans = [x509.IPAddress(ipaddress.ip_address("0.0.0.0"))]
    write(str(tls), "pages", certificate(key, name("pages"), ca_key, ca_name, sans=sans, **valid), key)


def nginx_config(directory: pathlib.Path, port: int, tls_port: int) -> str:
    return nginx_main_context(directory, 64) + f"""
  default_type text/html;
  server {{
    listen 127.0.0.1:{port};
    listen 127.0.0.1:{tls_port} ssl;
    ssl_certificate {directory}/tls/pages.pem;
    ssl_certificate_key {directory}/tls/pages.key;
    root {directory}/www;
    location = /slow.html {{ limit_rate 200; }}
    location = /broken.html {{ return 500 '<html><head><title>Broken</title></head><body>the server broke</body></html>'; }}
    # Reading the body takes a module that reads it: the proxy module, back
    # to this server, with the method and the body as headers for the title.
    location = /posted {{
      proxy_set_header X-Method $request_method;
      proxy_set_header X-Body $request_body;
      proxy_pass http://127.0.0.1:{port}/posted-page;
    }}
    location = /posted-page {{ return 200 '<html><head><title>$http_x_method $http_x_body</title></head><body>posted</body></html>'; }}
  }}
}}
"""


def answers(port: int) -> bool:
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as conn:
            conn.sendall(b"GET /b.html HTTP/1.0\r\n\r\n")
            return conn.recv(64).startswith(b"HTTP/1.1 200")
    except OSError:
        return False


def start(directory: pathlib.Path) -> int:
    www = directory / "www"
    for sub in (www, directory / "tmp"):
        sub.mkdir(parents=True, exist_ok=True)
    for name, text in PAGES.items():
        (www / name).write_text(text)
    make_tls(directory / "tls")
    conf = directory / "nginx.conf"
    tls_port = directory / "nginx_tls.port"

    def nginx(port: int):
        chosen = free_port()
        whole_file.write(tls_port, str(chosen))
        conf.write_text(nginx_config(directory, port, chosen))
        return ["nginx", "-p", str(directory), "-c", str(conf), "-e", str(directory / "nginx.log")]

    status = start_peer(directory, "nginx", nginx, answers)
    if status == 0:
        whole_file.write(directory / "refused.port", str(free_port()))
    return status


def stop(directory: pathlib.Path) -> int:
    return stop_peer(directory, "nginx")


if __name__ == "__main__":
    sys.exit(fixture_main(__doc__, start, stop))
