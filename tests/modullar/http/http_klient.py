#!/usr/bin/env python3
"""Script tests of the http module against local peers.

The runner starts its peers on 127.0.0.1, each on a free port, in daemon
threads of this process, and stops them at the end:

- an HTTP/1.1 server B (/echo answers with the JSON of the method, path,
  headers and body; /r* redirect; /yox is a 404 "yoxdur"; /fayl sends 1000
  bytes as 300, 300 and 400; /bas* send heads around the client's 100 KiB
  limit; charset, cookie and upload routes);
- Python's own http.server file handler over a folder holding a.json;
- a listener that never answers, one that closes at once, one that sends
  garbage, and a TLS listener with a self-signed certificate.

Each case runs one script in a fresh temporary folder, with the virtual
machine off and with the default (both runs must agree), and compares what
it printed, the files it left and what the peers received. Nothing goes
beyond the loopback interface.

    http_klient.py --binary PATH [CASE...]
"""

import email.parser
import email.policy
import http.server
import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

# ortaq.py sits in the folder of the module tests, toml_csv.py in its
# toml/ group.
MODULE_TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [MODULE_TESTS, os.path.join(MODULE_TESTS, "toml")]
from ortaq import Failure, expect  # noqa: E402
from ortaq import main as run_cases  # noqa: E402
from toml_csv import run_script as run_script_in  # noqa: E402

TIMEOUT = 60
# Past the client's bound on a body it holds (1 GiB): the size of a download
# that must still arrive whole, and how much an endless body sends at most.
BIG_BODY = (1 << 30) + 12345
STREAM_BOUND = 3 << 30
PEERS = None  # the peers of this run, started by `main`
# Response heads around the client's head limit (100 KiB): (bytes, as one
# line) by path.
HEADS = {"/bas90": (90_000, False), "/bas200": (200_000, True), "/bas400": (400_000, False),
         "/bas120": (120_000, False)}


# --- Peers ----------------------------------------------------------------------------

class State:
    lock = threading.Lock()
    hits = 0
    uploads = []


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path = self.path.split("?")[0]
        redirects = {"/r": (302, "/echo"), "/r301": (301, "/echo"), "/r303": (303, "/echo"),
                     "/r307": (307, "/echo"), "/dongu": (302, "/dongu")}
        if path in redirects:
            status, target = redirects[path]
            return self.reply(status, b"", [("Location", target)])
        if path == "/yox":
            return self.reply(404, "yoxdur".encode())
        if path == "/xeta":
            return self.reply(500, ("ə" * 1000).encode(), [("Content-Type", "text/plain")])
        if path == "/bos500":
            return self.reply(500)
        if path == "/tek":
            with State.lock:
                State.hits += 1
            return self.reply(200, b"ok")
        if path == "/say":
            return self.reply(200, str(State.hits).encode())
        if path == "/fayl":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            for size in (300, 300, 400):
                self.wfile.write(bytes([65 + size % 26]) * size)
                self.wfile.flush()
                time.sleep(0.1)
            return None
        if path in ("/damla", "/dayan"):
            # A byte every 0.3 s (an idle deadline of 1 s never passes), or
            # two bytes and then silence.
            self.send_response(200)
            self.send_header("Content-Length", "6")
            self.end_headers()
            for k in range(6 if path == "/damla" else 2):
                self.wfile.write(b"d")
                self.wfile.flush()
                time.sleep(0.3)
            time.sleep(0 if path == "/damla" else 3)
            return None
        if path == "/olcusuz":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"z" * 5000)
            self.close_connection = True
            return None
        if path in ("/sonsuz", "/boyuk"):
            return self.stream(path == "/boyuk")
        if path == "/charset":
            query = self.path.split("?", 1)[1]
            kind, data = query.split("&", 1)
            media = {"cp": "text/html; charset=windows-1254", "latin": "text/plain; charset=ISO-8859-1",
                     "boyuk": "text/plain; Charset=latin1", "dirnaq": 'text/plain; charset="latin1"',
                     "kesik": "text/plain; charset=latin1 ; format=flowed", "ascii": "text/plain; charset=ascii",
                     "utf": "text/plain"}[kind]
            return self.reply(200, bytes.fromhex(data), [("Content-Type", media)])
        if path == "/kuki":
            return self.reply(200, b"", [("Set-Cookie", "a=1"), ("Set-Cookie", "b=2"), ("X-Bir", "x")])
        if path in HEADS:
            # One head line of the given size, or the size in lines of 1000 bytes.
            size, one_line = HEADS[path]
            lines = [("X-Uzun", "a" * size)] if one_line else [(f"X-{i}", "b" * 990)
                                                               for i in range(size // 1000)]
            return self.reply(200, b"ok", lines)
        if path == "/html":
            return self.reply(200, b"<p>salam</p>", [("Content-Type", "text/html")])
        if path == "/yukle":
            with State.lock:
                State.uploads.append((self.headers.get("Content-Type"), body))
            return self.reply(200, b"{}", [("Content-Type", "application/json")])
        out = json.dumps({"method": self.command, "path": self.path,
                          "headers": dict(self.headers.items()),
                          "names": [name.lower() for name in self.headers.keys()],
                          "body": body.decode("utf-8", "replace")}).encode()
        return self.reply(200, out, [("Content-Type", "application/json")])

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = handle_any

    def stream(self, sized):
        """A body without a length that goes on until the client leaves, or one
        of BIG_BODY bytes with its length; bounded in bytes and in time."""
        self.send_response(200)
        if sized:
            self.send_header("Content-Length", str(BIG_BODY))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        block = b"s" * (1 << 20)
        left = BIG_BODY if sized else STREAM_BOUND
        deadline = time.monotonic() + TIMEOUT
        try:
            while left > 0 and time.monotonic() < deadline:
                piece = block if left >= len(block) else block[:left]
                self.wfile.write(piece)
                left -= len(piece)
        except OSError:
            pass  # the client stopped reading


class QuietServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that stops reading (a failed download) breaks the pipe


class Peers:
    def __init__(self, folder):
        self.servers = []
        self.sockets = []
        self.base = self.serve(QuietServer(("127.0.0.1", 0), Handler))
        static = os.path.join(folder, "statik")
        os.mkdir(static)
        with open(os.path.join(static, "a.json"), "w") as f:
            f.write('{"x": 1}')
        self.static = self.serve(QuietServer(("127.0.0.1", 0), QuietFiles(static)))
        self.silent = self.listener(None)
        self.closer = self.listener(lambda c: c.recv(65536))
        self.garbage = self.listener(lambda c: (c.recv(65536), c.sendall(b"\x00\x01garbage\r\n\r\n")))
        self.tls = self.tls_listener(folder)

    def serve(self, server):
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.servers.append(server)
        return f"http://127.0.0.1:{server.server_address[1]}"

    def listener(self, action, wrap=None):
        sock = socket.socket()
        sock.bind(("127.0.0.1", 0))
        sock.listen(16)
        sock.settimeout(0.2)
        self.sockets.append(sock)
        stop = threading.Event()
        self.servers.append(stop)

        def loop():
            held = []
            while not stop.is_set():
                try:
                    conn, _ = sock.accept()
                except OSError:
                    continue
                if action is None:
                    held.append(conn)
                    continue
                try:
                    conn.settimeout(5)
                    if wrap:
                        conn = wrap(conn)
                    action(conn)
                except OSError:
                    pass
                finally:
                    conn.close()
        threading.Thread(target=loop, daemon=True).start()
        return f"http://127.0.0.1:{sock.getsockname()[1]}"

    def tls_listener(self, folder):
        key, cert = os.path.join(folder, "k.pem"), os.path.join(folder, "c.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1"],
                       check=True, capture_output=True, timeout=TIMEOUT)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        url = self.listener(lambda c: c.recv(65536),
                            wrap=lambda c: context.wrap_socket(c, server_side=True))
        return url.replace("http://", "https://")

    def stop(self):
        for server in self.servers:
            if isinstance(server, threading.Event):
                server.set()
            else:
                server.shutdown()
                server.server_close()
        for sock in self.sockets:
            sock.close()


def QuietFiles(directory):
    class Files(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=directory, **kwargs)

        def log_message(self, *args):
            pass
    return Files


# --- Running scripts ------------------------------------------------------------------

def run_script(folder, binary, script):
    """Runs the script in `folder` twice, the peers' URLs put in; returns its standard output."""
    peers = PEERS
    for name, url in (("{B}", peers.base), ("{S}", peers.static), ("{SUSAN}", peers.silent),
                      ("{BAGLAYAN}", peers.closer), ("{ZIBIL}", peers.garbage), ("{TLS}", peers.tls)):
        script = script.replace(name, url)
    return run_script_in(binary, folder, script)


def lines(text):
    return text.strip("\n").split("\n")


# Prints each call's value or its error: `dene(f)` in the scripts.
TRY = """
funksiya dene(f)
    cəhd et
        yaz(f())
    tut (e)
        yaz(e.tip, e.kod, e.mesaj)
    son
son
"""


# --- Cases ----------------------------------------------------------------------------

def case_descriptions(binary, folder):
    out = run_script(folder, binary, "gətir http\n" + TRY + """
dəyişən q = http.Sorğu("GET", "HTTPS://Host:443/a b?q=a b")
yaz(q.url(), q.metod())
yaz(http.Sorğu("SİL", "http://ad:gizli@host/"))
yaz(http.Sorğu("GET", "http://ad@host/").url(), http.Sorğu("GET", "http://host:0/").url(),
    http.Sorğu("GET", "http://Şəhər.test/").url())
yaz(http.Sorğu("delete", "http://[::1]:8080/x").url(), http.Sorğu("al", "http://[::1]x/").url())
yaz(http.Sorğu("başlıq", "http://host:+080/").url(), http.Sorğu("GÖNDƏR", "http://h:/").metod())
dene(() => http.Sorğu("sil", "http://h/"))
dene(() => http.al("http://host:80a/"))
dene(() => http.al("http://host:65536/"))
dene(() => http.al("ftp://host/"))
dene(() => http.al("http:///yol"))
dene(() => http.al("http://ad:gizli@host:-1/"))
dene(() => http.al(5))
dene(() => http.al("http://h/", bilinməyən: 1))
dene(() => http.al("http://h/", forma: [1]))
dene(() => http.al("http://h/", başlıqlar: {"X-A": "a\\r\\nB: b"}))
dene(() => http.vebSoket("ws://h/"))
dene(() => http.Sorğu("GET", "http://h/").vaxtLimiti(boş))
dəyişən b = http.Sorğu("GET", "http://h/yol")
yaz(b.parametr("a", 1).parametr("b c", "d+e").url(), b)
yaz(b.başlıq("X", 1).gövdə("x").json({"a": 1}) == b)
dəyişən s = http.Sorğu("GET", "http://h/?q=1")
s.parametr("ad", "a b")
yaz(s.url())
yaz(http.al("http://ad:gizli@h/"))
dene(() => b.forma(3))
yaz(b.göndər())
""")
    expect(lines(out), [
        "https://host:443/a%20b?q=a%20b GET",
        "<httpSorğusu DELETE http://ad:***@host/>",
        "http://ad:@host/ http://host/ http://xn--hr-eta41hba.test/",
        "http://[::1]:8080/x http://[::1]/",
        "http://host:80/ POST",
        "DəyərXətası SRV-T001 `sil` HTTP metodu deyil — AL, GÖNDƏR, YENİLƏ, YAMAQ, SİL",
        "DəyərXətası SRV-R005 Port could not be cast to integer value as '80a'",
        "DəyərXətası SRV-R005 Port could not be cast to integer value as '65536'",
        "DəyərXətası SRV-T001 `ftp://host/` — yalnız http:// və https:// ünvanlarına icazə var",
        "DəyərXətası SRV-T001 `http:///yol` — yalnız http:// və https:// ünvanlarına icazə var",
        "DəyərXətası SRV-R005 Port could not be cast to integer value as '-1'",
        "TipXətası SRV-T001 URL mətn olmalıdır, `tam` gəlib",
        "ArqumentXətası SRV-T003 `http` sorğusunun `bilinməyən` parametri yoxdur",
        "TipXətası SRV-T001 `forma` lüğət gözləyir, `siyahı[tam]` gəlib",
        "DəyərXətası SRV-R005 `X-A` başlığında CR, LF və ya NUL ola bilməz",
        "ArqumentXətası SRV-M002 `http.vebSoket` (WebSocket) bu interpretatorda mövcud deyil",
        "TipXətası SRV-T004 `vaxtLimiti` tam ədəd gözləyir, `heç` gəlib",
        "http://h/yol?a=1&b+c=d%2Be <httpSorğusu GET http://h/yol>",
        "doğru",
        "http://h/?q=1&ad=a+b",
        "<gələcək http GET http://ad:***@h/ (gözləyir)>",
        "TipXətası SRV-T001 `forma` lüğət gözləyir, `tam` gəlib",
        "<gələcək http GET http://h/yol (gözləyir)>",
    ], "descriptions")


def case_requests(binary, folder):
    peers = PEERS
    out = run_script(folder, binary, "gətir http\n" + TRY + """
dəyişən B = "{B}"
dəyişən c = gözlə http.al(B + "/echo?q=a b", parametrlər: {"ad": "a b"}, başlıqlar: {"X-Test": 1})
yaz(c, c.kod(), c.json()["path"])
dəyişən h = c.json()["headers"]
yaz(h["User-Agent"], h["Accept-Encoding"], h["X-Test"], "accept" içindədir c.json()["names"])
c = gözlə http.göndər(B + "/echo", json: {"a": [1, 2.5]}, gövdə: "x")
yaz(c.json()["method"], c.json()["headers"]["Content-Type"], c.json()["body"])
c = gözlə http.yenilə(B + "/echo", json: boş, gövdə: "ş")
yaz(c.json()["method"], c.json()["headers"]["Content-Type"], c.json()["body"])
c = gözlə http.yamaq(B + "/echo", forma: {"a b": "c&d", "e": 1}, başlıqlar: {"content-type": "x/y"})
yaz(c.json()["method"], c.json()["headers"]["content-type"], c.json()["body"])
c = gözlə http.sil(B + "/echo", gövdə: b"ab", başlıqlar: {"content-type": "x/y", "Accept-Encoding": "gzip"})
yaz(c.json()["method"], c.json()["names"], c.json()["body"])
c = gözlə http.başlıq(B + "/echo")
yaz(c.kod(), c.bayt(), c.başlıq("Content-Type"))
c = gözlə http.al(B + "/r")
yaz(c.kod(), c.url() == B + "/echo")
c = gözlə http.al(B + "/r", yönləndir: yanlış)
yaz(c.kod(), c.başlıq("location"), c.uğurlu())
c = gözlə http.göndər(B + "/r301", gövdə: "x")
yaz(c.json()["method"], c.json()["body"], "content-type" içindədir c.json()["names"])
c = gözlə http.yenilə(B + "/r303", gövdə: "x")
yaz(c.json()["method"], c.json()["body"])
c = gözlə http.göndər(B + "/r307", gövdə: "x")
yaz(c.json()["method"], c.json()["body"])
dene(() => gözlə http.al(B + "/dongu"))
c = gözlə http.al(B + "/yox")
yaz(c.kod(), c.uğurlu(), c.mətn())
dene(() => c.yoxla())
dene(() => (gözlə http.al(B + "/bos500")).yoxla())
dəyişən x = gözlə http.al(B + "/xeta")
cəhd et
    x.yoxla()
tut (e)
    yaz(e.mesaj.uzunluq() - (B + "/xeta").uzunluq(), e.mesaj.başlayır("500 — "))
son
yaz((gözlə http.al(B + "/echo")).yoxla())
c = gözlə http.al(B + "/kuki")
yaz(c.başlıq("set-cookie"), c.başlıq("X-Bir"), c.başlıq("X-Yok", 0), c.başlıq("X-Yok"))
yaz(c.başlıqlar()["x-bir"])
dene(() => (gözlə http.al(B + "/html")).json())
dəyişən əvvəl = (gözlə http.al(B + "/say")).json()
dəyişən t = http.al(B + "/tek")
yaz(http.al(B + "/tek") != boş, t)
gözlə t
gözlə t
yaz(t)
yaz((gözlə http.al(B + "/say")).json() - əvvəl)
dəyişən hamısı = gözlə [http.al(B + "/echo?n=1"), http.al(B + "/echo?n=2")]
yaz(hamısı[0].json()["path"], hamısı[1].json()["path"])
dəyişən q = http.Sorğu("POST", B + "/echo").başlıq("X-Q", "1").json([1, "ə"])
yaz((gözlə q.göndər()).json()["body"], (gözlə q.parametr("p", 2).göndər()).json()["path"])
""")
    b = peers.base
    expect(lines(out), [
        "<http cavabı 200> 200 /echo?q=a%20b&ad=a+b",
        "Sirav-http/2.5.1 identity 1 yanlış",
        'POST application/json; charset=utf-8 {"a": [1, 2.5]}',
        "PUT text/plain; charset=utf-8 ş",
        "PATCH application/x-www-form-urlencoded a+b=c%26d&e=1",
        'DELETE ["host", "user-agent", "content-type", "accept-encoding", "content-length"] ab',
        '200 b"" application/json',
        "200 doğru",
        "302 /echo yanlış",
        "GET  yanlış",
        "GET ",
        "POST x",
        f"BağlantıXətası SRV-R010 {b}/dongu: Maximum (10) redirects followed",
        "404 yanlış yoxdur",
        f"HTTPXətası SRV-R010 404 — {b}/yox: yoxdur",
        f"HTTPXətası SRV-R010 500 — {b}/bos500",
        "208 doğru",
        "<http cavabı 200>",
        "b=2 x 0 boş",
        "x",
        "JSONXətası SRV-R005 cavab JSON deyil (sətir 1): Expecting value",
        f"doğru <gələcək http GET {b}/tek (gözləyir)>",
        f"<gələcək http GET {b}/tek (bitib)>",
        "1",
        "/echo?n=1 /echo?n=2",
        '[1, "ə"] /echo?p=2',
    ], "requests")


def case_charsets(binary, folder):
    peers = PEERS
    cases = [("cp", "fdd0de8081a4"), ("latin", "e9"), ("boyuk", "c3a9"), ("dirnaq", "c3a9"),
             ("kesik", "e9"), ("ascii", "41e9"), ("utf", "41ff42efbbbf43")]
    calls = "\n".join(f'yaz(json.yaz((gözlə http.al(B + "/charset?{k}&{d}")).mətn()))' for k, d in cases)
    out = run_script(folder, binary, 'gətir http\ngətir json\ndəyişən B = "{B}"\n' + calls + "\n")
    cp = bytes.fromhex("fdd0de80a4").decode("cp1254")
    expected = [cp[0] + cp[1] + cp[2] + cp[3] + "\u0081" + cp[4], "é", "é", "é", "é", "A\ufffd",
                "A\ufffdB\ufeffC"]
    expect([json.loads(line) for line in lines(out)], expected, "charsets")


def case_failures(binary, folder):
    peers = PEERS
    out = run_script(folder, binary, "gətir http\n" + TRY + """
hər u üçün ["http://127.0.0.1:1/", "http://yox.invalid/", "{SUSAN}/", "{BAGLAYAN}/", "{ZIBIL}/"] içində
    dene(() => gözlə http.al(u, vaxtLimiti: 1500))
son
dene(() => gözlə http.al("{TLS}/"))
dene(() => (gözlə http.al("{B}/damla", vaxtLimiti: 1000)).mətn())
dene(() => gözlə http.al("{B}/dayan", vaxtLimiti: 1000))
dəyişən t = http.al("http://127.0.0.1:1/")
dene(() => gözlə t)
dene(() => gözlə t)
""")
    got = lines(out)
    expect(got[:5], [
        "BağlantıXətası SRV-R010 http://127.0.0.1:1/: [Errno 111] Connection refused",
        "BağlantıXətası SRV-R010 http://yox.invalid/: [Errno -2] Name or service not known",
        f"VaxtBitdiXətası SRV-R010 {peers.silent}/: 1.5 s ərzində cavab gəlmədi",
        f"BağlantıXətası SRV-R010 {peers.closer}/: Remote end closed connection without response",
        f"BağlantıXətası SRV-R010 {peers.garbage}/: Received HTTP/0.9 when not allowed",
    ], "transport failures")
    tls = got[5]
    prefix = f"BağlantıXətası SRV-R010 {peers.tls}/: TLS sertifikatı yoxlanmadı ("
    if not tls.startswith(prefix) or "certificate" not in tls:
        raise Failure(f"TLS failure: {tls!r}")
    expect(got[6:8], ["dddddd", f"BağlantıXətası SRV-R010 {peers.base}/dayan: timed out"],
           "an idle deadline reset by every byte")
    expect(got[8:], ["BağlantıXətası SRV-R010 http://127.0.0.1:1/: [Errno 111] Connection refused"] * 2,
           "a failed task awaited twice")


def case_download(binary, folder):
    peers = PEERS
    os.symlink("v", os.path.join(folder, "link.bin.yüklənir"))
    with open(os.path.join(folder, "v"), "w") as f:
        f.write("əvvəlki")
    with open(os.path.join(folder, "kohne.bin"), "w") as f:
        f.write("köhnə")
    out = run_script(folder, binary, "gətir http\n" + TRY + """
dəyişən B = "{B}"
dəyişən t = http.faylYüklə(B + "/fayl", "out.bin", irəliləyiş: p => yaz(p))
yaz(t)
dəyişən c = gözlə t
yaz(c, c.bayt())
gözlə http.faylYüklə(B + "/fayl", "link.bin")
gözlə http.faylYüklə(B + "/olcusuz", "olcusuz.bin", irəliləyiş: p => yaz("ölçüsüz", p))
dene(() => gözlə http.faylYüklə(B + "/yox", "yox.bin"))
funksiya pis(p)
    at DəyərXətası("dayan")
son
dene(() => gözlə http.faylYüklə(B + "/fayl", "kohne.bin", irəliləyiş: pis))
asinxron funksiya gec(p)
    yaz("gec", p)
son
gözlə http.faylYüklə(B + "/fayl", "gec.bin", irəliləyiş: gec)
dene(() => gözlə http.faylYüklə(B + "/fayl", "yoxqovluq/a.bin"))
""")
    b = peers.base
    expect(lines(out)[:5], [f"<gələcək http yüklə {b}/fayl (gözləyir)>", "30", "60", "100",
                            '<http cavabı 200> b""'], "download progress")
    expect(lines(out)[5:7], ["ölçüsüz 100", f"HTTPXətası SRV-R010 404 — {b}/yox: yoxdur"], "no size, 404")
    expect(lines(out)[7], "DəyərXətası boş dayan", "failing progress")
    expect(lines(out)[8:11], ["gec 30", "gec 60", "gec 100"], "async progress")
    expect(lines(out)[11], "GirişÇıxışXətası SRV-R009 No such file or directory (os error 2)", "no folder")
    files = sorted(os.listdir(folder))
    expect([f for f in files if f.endswith(".yüklənir")], [], "temporary files left")
    sizes = {name: os.path.getsize(os.path.join(folder, name)) for name in
             ("out.bin", "link.bin", "olcusuz.bin", "gec.bin")}
    expect(sizes, {"out.bin": 1000, "link.bin": 1000, "olcusuz.bin": 5000, "gec.bin": 1000}, "sizes")
    expect(open(os.path.join(folder, "v")).read(), "əvvəlki", "the planted link's target")
    expect(open(os.path.join(folder, "kohne.bin")).read(), "köhnə", "target after a failure")
    expect("yox.bin" in files, False, "file of a 404")


def case_upload(binary, folder):
    peers = PEERS
    data = bytes(range(256)) * 3
    with open(os.path.join(folder, "rapor 1.pdf"), "wb") as f:
        f.write(data)
    with open(os.path.join(folder, 'a"b.txt'), "wb") as f:
        f.write(b"metn")
    os.mkdir(os.path.join(folder, "klasor"))
    State.uploads.clear()
    out = run_script(folder, binary, "gətir http\n" + TRY + """
dəyişən B = "{B}"
yaz((gözlə http.faylGöndər(B + "/yukle", "rapor 1.pdf", əlavə: {"a": 1, "b": "x"})).kod())
yaz((gözlə http.faylGöndər(B + "/yukle", "a\\"b.txt", sahə: "s\\r\\n\\"x")).kod())
dene(() => http.faylGöndər(B + "/yukle", "klasor", bilinməyən: 1))
dene(() => http.faylGöndər(B + "/yukle", "yoxdur.bin"))
""")
    expect(lines(out)[:2], ["200", "200"], "upload status")
    expect(lines(out)[2:], ['FaylTapılmadıXətası SRV-R009 "klasor" tapılmadı',
                            'FaylTapılmadıXətası SRV-R009 "yoxdur.bin" tapılmadı'], "missing upload")
    (ct1, body1), (ct2, body2) = State.uploads[-2:]
    if not re.fullmatch(r"multipart/form-data; boundary=sirav-[0-9a-f]{24}", ct1):
        raise Failure(f"content type {ct1!r}")
    expect(ct1 == State.uploads[0][0], False, "boundaries of two runs differ")
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + ct1.encode() + b"\r\n\r\n" + body1)
    parts = {p.get_param("name", header="content-disposition"): p for p in message.iter_parts()}
    expect(sorted(parts), ["a", "b", "fayl"], "part names")
    expect(parts["a"].get_payload(decode=True), b"1", "field a")
    expect(parts["b"].get_payload(decode=True), b"x", "field b")
    expect(parts["fayl"].get_filename(), "rapor 1.pdf", "file name")
    expect(parts["fayl"].get_content_type(), "application/pdf", "file content type")
    expect(parts["fayl"].get_payload(decode=True), data, "file bytes")
    head = body2.split(b"\r\n\r\n", 1)[0]
    expect(head.split(b"\r\n")[1], b'Content-Disposition: form-data; name="s%0D%0A%22x"; '
           b"filename*=UTF-8''ab.txt; filename=\"ab.txt\"", "escaped names")


def case_static(binary, folder):
    peers = PEERS
    out = run_script(folder, binary, """gətir http
dəyişən c = gözlə http.al("{S}/a.json")
yaz(c.json()["x"], c.başlıq("content-type"))
yaz((gözlə http.başlıq("{S}/a.json")).bayt())
""")
    expect(lines(out), ["1 application/json", 'b""'], "python -m http.server")


def case_body_limit(binary, folder):
    peers = PEERS
    started = time.monotonic()
    out = run_script(folder, binary, "gətir http\n" + TRY + """
dəyişən B = "{B}"
dene(() => gözlə http.al(B + "/sonsuz"))
dene(() => (gözlə http.faylYüklə(B + "/boyuk", "boyuk.bin")).kod())
""")
    b = peers.base
    expect(lines(out), [f"BağlantıXətası SRV-R010 {b}/sonsuz: response body exceeds 1 GiB", "200"],
           "a body past 1 GiB in memory, a download past it")
    expect(os.path.getsize(os.path.join(folder, "boyuk.bin")), BIG_BODY, "downloaded size")
    print(f"body limit: {time.monotonic() - started:.1f} s for two runs")


def case_head_limit(binary, folder):
    peers = PEERS
    out = run_script(folder, binary, "gətir http\n" + TRY + """
hər yol üçün ["/bas90", "/bas120", "/bas200", "/bas400"] içində
    dene(() => (gözlə http.al("{B}" + yol)).kod())
son
""")
    b = peers.base
    expect(lines(out), ["200"] + [f"BağlantıXətası SRV-R010 {b}{path}: response head exceeds 100 KiB"
                                  for path in ("/bas120", "/bas200", "/bas400")],
           "response heads below and past 100 KiB, in many lines and in one")


CASES = [case_descriptions, case_requests, case_charsets, case_failures, case_download,
         case_upload, case_static, case_body_limit, case_head_limit]


def main():
    global PEERS
    # The client reads no environment: a proxy named there is never used.
    for name in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"):
        os.environ[name] = "http://127.0.0.1:1"
    root = tempfile.mkdtemp(prefix="sirav-http-peers-")
    PEERS = Peers(root)
    try:
        return run_cases({case.__name__[5:]: case for case in CASES}, prefix="sirav-http-",
                         errors=(OSError,))
    finally:
        PEERS.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
