#!/usr/bin/env python3
"""The web server live on 127.0.0.1: the script serves on a free port (given
through PORT) with its output in files; Python's sockets and http.client,
curl and headless Chromium talk to it, each client bounded by a time-out; "/dur" stops it, and a
server that does not end in time is killed by its pid and fails the test.

Every script runs twice, with the virtual machine off and on.
"""

import email.utils
import gzip
import http.client
import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

# The scripts it serves sit in veb_server/ beside it; ortaq.py in the folder
# of the module tests, one above this group.
HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "veb_server")
sys.path.insert(0, os.path.dirname(HERE))
from ortaq import Failure, cases_of, expect, main, script_env  # noqa: E402
from sablon_chromium import png_pixels  # noqa: E402

CLIENT_TIMEOUT = 10
START_TIMEOUT = 20


def check(condition, what):
    if not condition:
        raise Failure(what)
    return True


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """One run of a script that serves, its output in files of `folder`."""

    def __init__(self, binary, script, folder, vm, port=None, limits=()):
        """`limits`: (resource.RLIMIT_*, value) pairs set in the child, soft and hard."""
        self.port = port or free_port()
        self.out_path = os.path.join(folder, "out.txt")
        self.err_path = os.path.join(folder, "err.txt")
        env = script_env(vm)
        env["PORT"] = str(self.port)

        def set_limits():
            for which, value in limits:
                resource.setrlimit(which, (value, value))
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen([binary, "işlət", script], cwd=folder, env=env,
                                            stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                            preexec_fn=set_limits if limits else None)

    def output(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def errors(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_for_banner(self):
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if "Dayandırmaq üçün Ctrl+C" in self.output():
                return True
            if self.process.poll() is not None:
                return False
            time.sleep(0.02)
        return False

    def finish(self, timeout=START_TIMEOUT):
        """The exit status, or None after killing a server that did not end."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.kill(self.process.pid, signal.SIGKILL)
            self.process.wait()
            return None

    def stop_after(self, sockets):
        """Closes the sockets a case held, stops the server through "/dur"
        (a server past answering ends by `finish`'s kill) and returns its
        exit status."""
        for s in sockets:
            s.close()
        try:
            timed_get(self.port, "/dur")
        except OSError:
            pass
        return self.finish()

    def raw(self, data, shut=False):
        """Sends raw bytes and reads until the server closes."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=CLIENT_TIMEOUT) as s:
            s.sendall(data)
            if shut:
                s.shutdown(socket.SHUT_WR)
            chunks = []
            while True:
                try:
                    chunk = s.recv(65536)
                except ConnectionResetError:
                    chunks.append(b"<reset>")
                    break
                if not chunk:
                    break
                chunks.append(chunk)
            return b"".join(chunks)

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=CLIENT_TIMEOUT)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response, response.read()
        finally:
            connection.close()


def head_and_body(reply):
    head, _, body = reply.partition(b"\r\n\r\n")
    return head.decode("utf-8", "replace").split("\r\n"), body


def status_kib(pid, field):
    """A size in KiB from /proc/PID/status: "VmRSS" now, "VmHWM" at its peak."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


LOG_LINE = re.compile(r"^\x1b\[(32|33|31)m[0-9]{3}\x1b\[0m \S+ +/.* +[ 0-9]{4}\.[0-9]{2} ms  [0-9]+ bayt$")


VMS = ("0", None)


def served(routes, static=False):
    """A server script: `routes`, a `/dur` route that stops the server, the
    folder `pub` under `/s` when `static`, then it listens and says
    "bitdi" when it stops."""
    mount = 'app.statik("/s", "pub")\n' if static else ""
    return ("dəyişən app = veb.Server()\n" + routes +
            'funksiya dur(s)\n  app.dayandır()\n  qaytar "ok"\nson\napp.al("/dur", dur)\n' +
            mount + 'app.dinlə()\nyaz("bitdi")\n')


def serving(binary, script, folder, vm, port=None, limits=()):
    """A started server whose banner came, or a Failure (after killing it)."""
    server = Server(binary, script, folder, vm, port, limits)
    if not server.wait_for_banner():
        server.finish(1)
        raise Failure(f"[vm={vm}] no banner: {server.output()!r} {server.errors()!r}")
    return server


def make_static_folder(folder):
    """pub/ with a 6-byte style sheet, an index page and a link out of the folder."""
    os.makedirs(os.path.join(folder, "pub"), exist_ok=True)
    with open(os.path.join(folder, "pub", "a.css"), "w") as f:
        f.write("b{x:1}")
    with open(os.path.join(folder, "pub", "index.html"), "w") as f:
        f.write("<p>indeks</p>")
    with open(os.path.join(folder, "gizli.txt"), "w") as f:
        f.write("gizli")
    os.symlink("../gizli.txt", os.path.join(folder, "pub", "x.txt"))


def curl(*args):
    p = subprocess.run(["curl", "-s", "--max-time", str(CLIENT_TIMEOUT), *args],
                       capture_output=True, timeout=CLIENT_TIMEOUT + 5)
    return p.stdout.decode("utf-8", "replace")


def curl_head(reply):
    return reply.partition("\r\n\r\n")[0].split("\r\n")


def talk_with_curl_and_chromium(server, folder, tag):
    base = f"http://127.0.0.1:{server.port}"
    reply = curl("-i", base + "/salam")
    check(curl_head(reply)[0] == "HTTP/1.1 200 OK" and reply.endswith("\r\n\r\nsalam") and
          "Server: Sirav " in curl_head(reply), f"{tag} curl /salam {reply!r}")
    check(curl("--path-as-is", base + "/a/../salam") == "400 Yol etibarsızdır", f"{tag} curl dot segments")
    head = curl_head(curl("-I", base + "/salam"))
    check(head[0] == "HTTP/1.1 405 Method Not Allowed" and "Content-Length: 24" in head, f"{tag} curl -I {head!r}")

    head = curl_head(curl("-I", base + "/s/a.css"))
    check(head[0] == "HTTP/1.1 200 OK" and "Content-Type: text/css; charset=utf-8" in head and
          "Cache-Control: public, max-age=3600" in head and "Content-Length: 6" in head,
          f"{tag} static a.css {head!r}")
    check(curl(base + "/s/") == "<p>indeks</p>", f"{tag} static index")
    reply = curl("-i", base + "/s/x.txt")
    check(curl_head(reply)[0].startswith("HTTP/1.1 403") and reply.endswith("403 Forbidden"),
          f"{tag} static link out {reply!r}")

    gz = os.path.join(folder, "b.gz")
    curl("-H", "Accept-Encoding: gzip", base + "/uzun", "-o", gz)
    with open(gz, "rb") as f:
        packed = f.read()
    plain = gzip.decompress(packed)
    check(len(plain) == 1000 and packed[9] == 255, f"{tag} curl gzip {packed[:12]!r}")
    check(curl("--data-urlencode", "ad=Əli", base + "/ad") == "Salam, Əli", f"{tag} curl form post")

    chromium = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking"]
    shot = os.path.join(folder, "forma.png")
    subprocess.run(chromium + [f"--screenshot={shot}", "--window-size=800,600", base + "/forma"],
                   capture_output=True, timeout=120, cwd=folder)
    with open(shot, "rb") as f:
        rows, _ = png_pixels(f.read())
    check(len(rows) == 600 and len(set(rows)) > 1, f"{tag} screenshot of /forma is of one colour")
    dom = subprocess.run(chromium + ["--dump-dom", base + "/forma"], capture_output=True,
                         timeout=120, cwd=folder).stdout.decode("utf-8", "replace")
    check('<input name="ad">' in dom, f"{tag} dumped DOM {dom!r}")


def case_app(binary, folder):
    make_static_folder(folder)
    for vm in VMS:
        server = serving(binary, os.path.join(SCRIPTS, "server.srv"), folder, vm)
        try:
            talk_to_app(server, vm, folder)
        except OSError as e:
            raise Failure(f"[vm={vm}] client failed: {e!r}")
        except http.client.HTTPException as e:
            raise Failure(f"[vm={vm}] client failed: {e!r}")
        finally:
            status = server.finish()
        check(status == 0, f"[vm={vm}] exit status {status}, stderr {server.errors()!r}")
        lines = server.output().splitlines()
        check(lines[:3] == [f"✓ Sirav veb serveri: http://127.0.0.1:{server.port}",
                            "  7 marşrut, 1 ara proqram", "  Dayandırmaq üçün Ctrl+C"],
              f"[vm={vm}] banner lines {lines[:3]!r}")
        check(lines[-1:] == ["bitdi"], f"[vm={vm}] last line {lines[-1:]!r}")
        check(server.errors() == "", f"[vm={vm}] stderr {server.errors()!r}")
        logged = [line for line in lines[3:-1] if line != "h"]
        bad = [line for line in logged if not LOG_LINE.match(line)]
        check(not bad and len(logged) > 3000, f"[vm={vm}] log lines {len(logged)} {bad[:3]!r}")
        check("h" not in lines, f"[vm={vm}] the handler ran for OPTIONS")


def talk_to_app(server, vm, folder):
    tag = f"[vm={vm}]"
    talk_with_curl_and_chromium(server, folder, tag)
    reply = server.raw(b"GET /salam HTTP/1.1\r\nHost: x\r\n\r\n")
    head, body = head_and_body(reply)
    now = email.utils.parsedate_to_datetime(email.utils.formatdate(usegmt=True))
    check(head[0] == "HTTP/1.1 200 OK" and head[1] == "Server: Sirav " and body == b"salam",
          f"{tag} /salam {reply!r}")
    check(head[2].startswith("Date: ") and
          abs((email.utils.parsedate_to_datetime(head[2][6:]) - now).total_seconds()) <= 2,
          f"{tag} date {head[2]!r}")
    check(head[3:] == ["Content-Type: text/plain; charset=utf-8", "Content-Length: 5",
                       "Connection: close"], f"{tag} /salam head {head!r}")
    response, body = server.request("GET", "/salam")
    check((response.status, response.reason, response.getheader("Content-Length"), body) ==
          (200, "OK", "5", b"salam"), f"{tag} http.client {response.status} {body!r}")

    # Bad input: early answers, no script code.
    reply = server.raw(b"GET /x\r\n\r\n")
    check(reply.startswith(b"HTTP/1.1 400 Bad Request\r\n") and reply.endswith(b"\r\n\r\n400 Bad Request"),
          f"{tag} two words {reply!r}")
    reply = server.raw(b"GET /" + b"a" * 70000)
    check(reply.startswith(b"HTTP/1.1 431 Request Header Fields Too Large\r\n") and
          reply.endswith(b"\r\n\r\n431 Request Header Fields Too Large"), f"{tag} 431 {reply[:60]!r}")
    reply = server.raw(b"POST /say HTTP/1.1\r\nContent-Length: 20000000\r\n\r\n")
    check(reply.startswith(b"HTTP/1.1 413 Payload Too Large\r\n"), f"{tag} 413 {reply!r}")
    reply = server.raw(b"POST /say HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n")
    check(reply.startswith(b"HTTP/1.1 411 Length Required\r\n") and reply.endswith(b"411 Length Required"),
          f"{tag} 411 {reply!r}")
    reply = server.raw(b"POST /say HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", shut=True)
    check(head_and_body(reply)[1] == b"3", f"{tag} short body {reply!r}")
    reply = server.raw(b"GET /a/../salam HTTP/1.1\r\n\r\n")
    check(reply.startswith(b"HTTP/1.1 400 ") and reply.endswith("400 Yol etibarsızdır".encode()),
          f"{tag} dot segments {reply!r}")
    reply = server.raw(b"GET /x%zz HTTP/1.1\r\n\r\n")
    check(reply.startswith(b"HTTP/1.1 404 ") and b"<code>/x%zz</code>" in reply, f"{tag} /x%zz {reply[:60]!r}")
    reply = server.raw(b"HEAD /salam HTTP/1.1\r\n\r\n")
    head, body = head_and_body(reply)
    check(head[0] == "HTTP/1.1 405 Method Not Allowed" and "Content-Length: 24" in head and body == b"",
          f"{tag} HEAD {reply!r}")

    reply = server.raw(b"OPTIONS /cors HTTP/1.1\r\n\r\n")
    head, body = head_and_body(reply)
    check(head[0] == "HTTP/1.1 204 No Content" and body == b"" and
          "Access-Control-Allow-Origin: *" in head and
          "Access-Control-Allow-Methods: GET, POST, PUT, PATCH, DELETE, OPTIONS" in head and
          "Access-Control-Allow-Headers: Content-Type, Authorization" in head and
          "Content-Length: 0" in head, f"{tag} OPTIONS {reply!r}")

    response, body = server.request("GET", "/uzun", headers={"Accept-Encoding": "gzip"})
    plain = gzip.decompress(body)
    check(len(plain) == 1000 and plain.startswith(b"<") and body[9] == 255 and
          response.getheader("Content-Length") == str(len(body)) and
          response.getheader("Content-Encoding") == "gzip", f"{tag} gzip {response.getheaders()!r}")

    response, body = server.request("GET", "/forma")
    check(response.getheader("Content-Type") == "text/html; charset=utf-8" and b"<input name='ad'>" in body,
          f"{tag} form {body!r}")
    response, body = server.request("POST", "/ad", body="ad=%C6%8Fli",
                                    headers={"Content-Type": "application/x-www-form-urlencoded"})
    check(body.decode() == "Salam, Əli", f"{tag} form post {body!r}")

    # Memory stays flat over many connections.
    for _ in range(1000):
        server.request("GET", "/salam")
    first = status_kib(server.process.pid, "VmRSS")
    for _ in range(1000):
        server.request("GET", "/salam")
    second = status_kib(server.process.pid, "VmRSS")
    # The sanitizers' quarantine holds freed memory back on purpose.
    if not os.environ.get("SIRAV_TEST_SANITIZED"):
        check(second - first <= 1024, f"{tag} VmRSS grew {first} → {second} KiB")

    # Load tools: ab one request at a time, then wrk for three seconds.
    url = f"http://127.0.0.1:{server.port}/salam"
    ab = subprocess.run(["ab", "-n", "1000", "-c", "1", url], capture_output=True, text=True,
                        timeout=120).stdout
    check("Failed requests:        0" in ab and "Complete requests:      1000" in ab, f"{tag} ab {ab!r}")
    wrk = subprocess.run(["wrk", "-t1", "-c1", "-d3s", url], capture_output=True, text=True,
                         timeout=60).stdout
    check("requests in" in wrk and "Non-2xx" not in wrk, f"{tag} wrk {wrk!r}")

    response, body = server.request("GET", "/dur")
    check(body == b"ok", f"{tag} /dur {body!r}")


def case_exit_in_handler(binary, folder):
    script = os.path.join(folder, "dayan.srv")
    with open(script, "w") as f:
        f.write('dəyişən app = veb.Server()\napp.al("/", s => sistem.dayan(3))\n'
                'app.dinlə()\nyaz("yox")\n')
    for vm in VMS:
        server = serving(binary, script, folder, vm)
        try:
            reply = server.raw(b"GET / HTTP/1.1\r\n\r\n")
        finally:
            status = server.finish()
        check(reply == b"", f"[vm={vm}] dayan reply {reply!r}")
        check(status == 3 and "yox" not in server.output(), f"[vm={vm}] dayan status {status}")


# A handler that calls a counter factory, whose function (over a list of a
# few kilobytes) is used once and dropped: the group goes with the
# request, so the server's memory stays flat however many it answers.
FACTORY_SCRIPT = served("""funksiya sayğac()
  dəyişən n = 0
  dəyişən yük = [0] * 256
  funksiya artır()
    n += 1
    qaytar n + yük[0]
  son
  qaytar artır
son
app.al("/say", s => "{sayğac()()}")
""")


def case_handler_factory(binary, folder):
    script = os.path.join(folder, "sayğac.srv")
    with open(script, "w") as f:
        f.write(FACTORY_SCRIPT)
    for vm in VMS:
        server = serving(binary, script, folder, vm)
        try:
            sizes = []
            for count in (300, 1000):
                bodies = {server.request("GET", "/say")[1] for _ in range(count)}
                check(bodies == {b"1"}, f"[vm={vm}] /say gave {bodies!r}")
                sizes.append(status_kib(server.process.pid, "VmRSS"))
        finally:
            status = server.stop_after([])
        check(status == 0, f"[vm={vm}] exit status {status}, stderr {server.errors()!r}")
        # The sanitizers' quarantine holds freed memory back on purpose.
        if not os.environ.get("SIRAV_TEST_SANITIZED"):
            check(sizes[1] - sizes[0] <= 1024, f"[vm={vm}] VmRSS grew {sizes[0]} → {sizes[1]} KiB")


def case_stop_signal(binary, folder):
    script = os.path.join(folder, "dinle.srv")
    with open(script, "w") as f:
        f.write('dəyişən app = veb.Server()\napp.al("/", s => "x")\napp.dinlə()\nyaz("yox")\n')
    for vm in VMS:
        server = serving(binary, script, folder, vm)
        server.process.send_signal(signal.SIGTERM)
        status = server.finish()
        check(status == -signal.SIGTERM and "yox" not in server.output(),
              f"[vm={vm}] stopped by SIGTERM: {status} {server.output()!r}")


def case_held_port(binary, folder):
    script = os.path.join(folder, "tutulub.srv")
    with open(script, "w") as f:
        f.write("veb.Server().dinlə()\n")
    for vm in VMS:
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen(1)
            port = holder.getsockname()[1]
            server = Server(binary, script, folder, vm, port=port)
            status = server.finish()
        message = (f"✖ SRV-R013  ŞəbəkəXətası: 127.0.0.1:{port} dinlənilə bilmədi — "
                   "Address already in use. Port məşğuldurmu?")
        check(status == 1 and message in server.errors(),
              f"[vm={vm}] held port {status} {server.errors()!r}")


def connect_idle(port, count, receive_buffer=0):
    sockets = []
    for _ in range(count):
        s = socket.socket()
        if receive_buffer:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        s.settimeout(CLIENT_TIMEOUT)
        s.connect(("127.0.0.1", port))
        sockets.append(s)
    return sockets


def timed_request(port, request):
    """(seconds, reply) of one raw request on its own connection."""
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as s:
        s.sendall(request)
        chunks = []
        while chunk := s.recv(65536):
            chunks.append(chunk)
    return time.monotonic() - start, b"".join(chunks)


def timed_get(port, path):
    """(seconds, reply) of one raw GET on its own connection."""
    return timed_request(port, f"GET {path} HTTP/1.1\r\nHost: x\r\n\r\n".encode())


SLOW_PEERS_SCRIPT = served("""dəyişən böyük = "a" * 8388608
app.al("/salam", s => "salam")
app.al("/boyuk", s => böyük)
""")


def case_slow_peers(binary, folder):
    """100 idle peers, 10 that send their head a byte a second and one that
    never reads its 8 MiB answer hold only their own connections: 1,000
    requests are all answered, each well within the 30 seconds that a
    server serving one connection at a time would wait on the first idle
    peer. Memory stays flat while thousands of connections come and go.
    The loop is the same under both engines, so one run suffices."""
    script = os.path.join(folder, "yavas.srv")
    with open(script, "w") as f:
        f.write(SLOW_PEERS_SCRIPT)
    server = serving(binary, script, folder, None)
    held = []
    stop_trickling = threading.Event()
    trickler = None
    try:
        held += connect_idle(server.port, 100)
        tricklers = connect_idle(server.port, 10)
        held += tricklers
        [reader_of_nothing] = connect_idle(server.port, 1, receive_buffer=4096)
        reader_of_nothing.sendall(b"GET /boyuk HTTP/1.1\r\n\r\n")
        held.append(reader_of_nothing)

        def trickle():
            head = b"GET /salam HTTP/1.1\r\nHost: x\r\n\r\n"
            try:
                for byte in range(len(head) - 1):
                    for s in tricklers:
                        s.send(head[byte:byte + 1])
                    if stop_trickling.wait(1):
                        return
            except OSError:
                pass  # the head's deadline closed them

        trickler = threading.Thread(target=trickle)
        trickler.start()
        # The first answer waits for the large one's handler: handlers run
        # one at a time.
        timed_get(server.port, "/salam")
        times = []
        for _ in range(1000):
            seconds, reply = timed_get(server.port, "/salam")
            check(reply.startswith(b"HTTP/1.1 200 OK\r\n") and reply.endswith(b"\r\n\r\nsalam"),
                  f"slow peers: reply {reply!r}")
            times.append(seconds)
        stop_trickling.set()
        check(max(times) < 2 and sum(times) < 60,
              f"slow peers: slowest {max(times):.3f} s, all {sum(times):.1f} s")

        # Thousands of connections, idle ones among them, leave no memory behind.
        sanitized = os.environ.get("SIRAV_TEST_SANITIZED")
        rounds = []
        for _ in range(5):
            idle = connect_idle(server.port, 200)
            for _ in range(200):
                timed_get(server.port, "/salam")
            for s in idle:
                s.close()
            rounds.append(status_kib(server.process.pid, "VmRSS"))
        check(sanitized or rounds[-1] - rounds[0] <= 1024, f"slow peers: VmRSS by round {rounds!r} KiB")
    except OSError as e:
        raise Failure(f"slow peers: client failed: {e!r}")
    finally:
        stop_trickling.set()
        if trickler:
            trickler.join()
        status = server.stop_after(held)
    check(status == 0 and server.output().endswith("bitdi\n"),
          f"slow peers: exit status {status}, output {server.output()[-200:]!r}, stderr {server.errors()!r}")


# The middlewares through the test client (no socket): the log line's time
# varies, so the lines are matched; everything else is exact.
MIDDLEWARE_LINES = [
    r"\x1b\[32m200\x1b\[0m AL {5} / {31} [ 0-9]{4}\.[0-9]{2} ms  5 bayt",
    r"salam",
    r"\x1b\[31m503\x1b\[0m AL {5} /pis {28} [ 0-9]{4}\.[0-9]{2} ms  3 bayt",
    r"503",
]


def case_middlewares(binary, folder):
    shutil.copy(os.path.join(SCRIPTS, "ara.srv"), folder)
    with open(os.path.join(SCRIPTS, "ara.out")) as f:
        expected = f.read().splitlines()
    for vm in VMS:
        p = subprocess.run([binary, "işlət", "ara.srv"], cwd=folder, env=script_env(vm),
                           capture_output=True, timeout=60)
        expect((p.stderr.decode(), p.returncode), ("", 0), f"[vm={vm}] ara.srv stderr and status")
        lines = p.stdout.decode().splitlines()
        for pattern, line in zip(MIDDLEWARE_LINES, lines):
            check(re.fullmatch(pattern, line), f"[vm={vm}] line {line!r} does not match {pattern!r}")
        expect(lines[len(MIDDLEWARE_LINES):], expected, f"[vm={vm}] ara.srv output")


if __name__ == "__main__":
    sys.exit(main(cases_of(globals()), prefix="sirav-veb-"))
