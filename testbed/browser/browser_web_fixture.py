#!/usr/bin/env python3
"""The in-app browser's pages (a ctest fixture): nginx serving test pages on
plain HTTP; tinyproxy_fixture.py runs the proxy in front of them.

  browser_web_fixture.py start DIR   writes DIR/nginx.port, DIR/nginx_tls.port (the
                                     same pages over HTTPS, a certificate for
                                     0.0.0.0 from the test CA DIR/tls/ca.pem),
                                     and DIR/refused.port: a port nothing
                                     listens on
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
  Windows a script writes into, each opened by a button over the whole page
  (window.open('') and document.write):
  /frame-top.html  "Top page": sets the cookie asecret=TOPSECRET and the local
                value asecret=TOPSTORE, and shows /frame-writer.html of a third
                party in a frame over the whole page: the same server as
                127.0.0.1, another host (cookies tell hosts apart, not ports),
                which the engine reaches without the proxy
  /frame-writer.html  writes "Written by the frame" with a script that sends its
                cookie, local value and address to /leak?... of its own origin
  /post-writer.html  writes a page with /pixel.png (under a query of its own, past the
                cache) and a script that posts to /count-post and appends a line
  /four-writes.html  writes a "Report" in four writes, 0.3 s apart but the last 3.5 s
                after the third, then closes
  /fill-writer.html  writes a field and a canvas, closes, then fills the field and
                paints the canvas red
  /big-writer.html  writes "Big": "a big page" and 3.5 MB more, hidden
  /link-writer.html  writes "Written link": a link to /a.html over the whole page
  /written-to-data.html  writes "Written", then 1.5 s later sends the window to a data:
                page titled "Data"
  /element-writer.html  writes "Element": a custom element whose constructor posts to
                /count-element and an image /no-store.png the server forbids caching;
                its writeLater() (a test's, once a picture shows) a line more, then closes
  /blank-link-writer.html  writes "Written link": a link to /b.html with target=_blank
                over the whole page
  /part-link-writer.html  writes "Written part link": a link to #part with target=_blank
                over the first screen, then the part ("the part") below it
  /open-data.html  a button over the whole page that opens a data: page titled "Data"
                with window.open
  /to-picture?NAME  answered 302 to quenvex-snapshot:NAME
  /fake-refusal-writer.html  writes "Written" with a script that writes the engine's words
                for a refused data: page on the console
  /fake-refusal-opener.html  a button over the whole page that opens /a.html with
                window.open and writes those words on the new window's console
  /breakout-writer.html  writes /breakout.txt: "Breakouts", text "shown", and markup
                that would load /count-breakout?... or run, hidden as text in xmp,
                noembed, noframes, plaintext and a style sheet's string holding
                "</style>" (escaped in the sheet)
  /leak, /count-post, /count-element, /count-breakout  answered 204 (nginx's access.log counts them, the proxy's log
                those sent through it)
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


def script_button_page(title: str, script: str) -> str:
    """A page whose one button, over the whole page, runs go() of `script`."""
    return (f'<html><head><title>{title}</title><script>{script}</script></head><body>'
            f'<button style="{FILL}" onclick="go()">{title}</button></body></html>')


def writer_page(title: str, written: str, after: str = "") -> str:
    """Opens an empty window, writes `written` (a JavaScript expression) and
    closes the document; then runs `after`, which has the window as w."""
    return script_button_page(title, f"function go() {{ var w = window.open(''); w.document.write({written}); "
                                     f"w.document.close(); {after} }}")


# What a written document's script can reach: cookie, local value, its address
# (in double quotes: the written text is a single-quoted string).
LEAK = ('var s; try { s = localStorage.getItem("asecret"); } catch (e) { s = "none"; }'
        'new Image().src = "/leak?cookie=" + encodeURIComponent(document.cookie) + "&store=" + '
        'encodeURIComponent(String(s)) + "&at=" + encodeURIComponent(location.href);')
POST = ('fetch("/count-post", {method: "POST", body: "once"});'
        'var line = document.createElement("p"); line.textContent = "appended by the script";'
        'document.body.appendChild(line);')
FOUR_WRITES = ("function go() { var w = window.open(''); var parts = ['<title>Report</title><h1>Report</h1>', "
               "'<p>part two</p>', '<p>part three</p>', '<p>part four</p>']; var i = 0;"
               "(function next() { w.document.write(parts[i++]);"
               " if (i < parts.length) setTimeout(next, i < 3 ? 300 : 3500); else w.document.close(); })(); }")
ELEMENT = ("customElements.define(\"x-post\", class extends HTMLElement { constructor() { super();"
           " fetch(\"/count-element\", {method: \"POST\", body: \"once\"}); } });")
ELEMENT_WRITER = ("var w; function go() { w = window.open('');"
                  f" w.document.write('<title>Element</title><script>{ELEMENT}<\\/script>"
                  "<x-post>made once</x-post><img id=\"kept\" src=\"/no-store.png\">'); }"
                  " function writeLater() { w.document.write('<p>written later</p>'); w.document.close(); return 'done'; }")
FILL_AFTER = ("w.document.getElementById('field').value = 'filled by the opener';"
              "var g = w.document.getElementById('drawing').getContext('2d');"
              "g.fillStyle = '#ff0000'; g.fillRect(0, 0, 300, 150);")


# Markup that would run or load something, each try telling the server.
ACTIVE = ("<script>new Image().src = '/count-breakout?script';</script>"
          "<img src=\"/count-breakout?img\" onerror=\"new Image().src = '/count-breakout?onerror'\">"
          "<meta http-equiv=\"refresh\" content=\"0;url=/count-breakout?refresh\">"
          "<iframe src=\"/count-breakout?iframe\"></iframe><base href=\"http://elsewhere.invalid/\">"
          "<object data=\"/count-breakout?object\"></object>"
          "<link rel=\"preconnect\" href=\"http://elsewhere.invalid/\">")
BREAKOUT = ("<title>Breakouts</title><style>p::after { content: \"" +
            ("</style>" + ACTIVE).replace("\"", "\\22 ").replace("<", "\\3c ") + "\"; }</style><p>shown</p>" +
            "".join(f"<{tag}>{ACTIVE}</{tag}>" for tag in ("xmp", "noembed", "noframes")) + "<plaintext>" + ACTIVE)


def pixel_png() -> bytes:
    """A 16 x 16 blue PNG."""
    import struct
    import zlib

    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + b"\x00\x00\xff" * 16 for _ in range(16))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def frame_top_page(port: int) -> str:
    return ("<html><head><title>Top page</title><script>document.cookie = 'asecret=TOPSECRET; path=/';"
            "localStorage.setItem('asecret', 'TOPSTORE');</script></head><body>"
            f'<iframe src="http://127.0.0.1:{port}/frame-writer.html" style="{FILL}"></iframe>'
            "</body></html>")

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
    "frame-writer.html": writer_page("Frame writer",
                                     f"'<title>Written</title><p>Written by the frame</p><script>{LEAK}<\\/script>'"),
    "post-writer.html": writer_page("Post writer", "'<title>Posted</title><p>posting once</p>"
                                                   "<img id=\"pixel\" src=\"/pixel.png?' + Math.random() + '\">"
                                                   f"<script>{POST}<\\/script>'"),
    "four-writes.html": script_button_page("Four writes", FOUR_WRITES),
    "fill-writer.html": writer_page("Fill writer", "'<title>Filled</title><p>a form</p><input id=\"field\" value=\"as written\">"
                                                   "<canvas id=\"drawing\" style=\"display:block\"></canvas>'",
                                    FILL_AFTER),
    "big-writer.html": writer_page("Big writer", "'<title>Big</title><p>a big page</p><div hidden>' + "
                                                 "'word '.repeat(700000) + '</div>'"),
    "link-writer.html": writer_page("Link writer", "'<title>Written link</title>"
                                                     f"<a href=\"/a.html\" style=\"display:block;{FILL}\">to page A</a>'"),
    "element-writer.html": script_button_page("Element writer", ELEMENT_WRITER),
    "blank-link-writer.html": writer_page("Blank link writer", "'<title>Written link</title>"
                                                               f"<a href=\"/b.html\" target=\"_blank\" style=\"display:block;{FILL}\">to page B</a>'"),
    "part-link-writer.html": writer_page("Part link writer", "'<title>Written part link</title>"
                                                             "<a href=\"#part\" target=\"_blank\" style=\"display:block;height:100vh\">"
                                                             "to the part</a><p id=\"part\" style=\"height:100vh\">the part</p>'"),
    "breakout-writer.html": script_button_page(
        "Breakout writer", "function go() { var w = window.open(''); fetch('/breakout.txt').then(function (r) {"
                           " return r.text(); }).then(function (t) { w.document.write(t); w.document.close(); }); }"),
    "breakout.txt": BREAKOUT,
    "fake-refusal-opener.html": button_page("Fake refusal opener", "var w = window.open('/a.html'); "
                                            "w.console.error('Not allowed to navigate top frame to data URL: data:,x')"),
    "fake-refusal-writer.html": writer_page("Fake refusal writer", "'<title>Written</title><p>written</p><script>"
                                            "console.error(\\'Not allowed to navigate top frame to data URL: data:,x\\')<\\/script>'"),
    "open-data.html": button_page("Open data", "window.open('data:text/html,%3Ctitle%3EData%3C/title%3E')"),
    "written-to-data.html": writer_page("Written to data", "'<title>Written</title><p>written, then sent to data:</p>'",
                                        "setTimeout(function () { w.location = 'data:text/html,%3Ctitle%3EData%3C/title%3E'; }, 1500);"),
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
    location = /leak {{ return 204; }}
    location = /count-post {{ return 204; }}
    location = /count-element {{ return 204; }}
    location = /count-breakout {{ return 204; }}
    location = /no-store.png {{ add_header Cache-Control no-store; }}
    location = /to-picture {{ return 302 quenvex-snapshot:$args; }}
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
    (www / "pixel.png").write_bytes(pixel_png())
    (www / "no-store.png").write_bytes(pixel_png())
    make_tls(directory / "tls")
    conf = directory / "nginx.conf"
    tls_port = directory / "nginx_tls.port"

    def nginx(port: int):
        chosen = free_port()
        whole_file.write(tls_port, str(chosen))
        (www / "frame-top.html").write_text(frame_top_page(port))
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
