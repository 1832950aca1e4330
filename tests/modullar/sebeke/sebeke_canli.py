#!/usr/bin/env python3
"""Script tests of the şəbəkə module against live peers on 127.0.0.1.

Each case runs a script twice, with the virtual machine off and with the
default, against peers this runner starts: Python servers that send fixed
bytes, Python clients of a script's foreground server, and ab and wrk
against a script's small HTTP answerer. Every server binds port 0, every
loop is bounded, and every peer is stopped at the end of its case.

    sebeke_canli.py --binary PATH
"""

import os
import re
import socket
import subprocess
import sys
import threading

# ortaq.py sits in the folder of the module tests, one above this group.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from ortaq import Failure, cases_of, expect, run_twice, script_env  # noqa: E402
from ortaq import main as run_cases  # noqa: E402

TIMEOUT = 60


def write_script(folder, script):
    with open(os.path.join(folder, "t.srv"), "w", encoding="utf-8") as f:
        f.write(script)


def run_script(binary, folder, script):
    """(stdout, stderr, status) of both runs, which must agree."""
    write_script(folder, script)
    return run_twice(binary, "t.srv", lambda vm: folder, TIMEOUT)


def start_script(binary, folder, script, vm):
    write_script(folder, script)
    return subprocess.Popen([binary, "işlət", "t.srv"], cwd=folder, env=script_env(vm),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


class OneShotServer:
    """Accepts `count` connections on 127.0.0.1 and gives each `answer`
    (bytes, or a function of the socket), then closes it."""

    def __init__(self, answer, count=1):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.listener.settimeout(TIMEOUT)
        self.port = self.listener.getsockname()[1]
        self.answer = answer
        self.count = count
        self.error = None
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        try:
            for _ in range(self.count):
                conn, _ = self.listener.accept()
                with conn:
                    if callable(self.answer):
                        self.answer(conn)
                    else:
                        conn.sendall(self.answer)
        except Exception as e:  # reported by stop()
            self.error = e

    def stop(self):
        self.thread.join(TIMEOUT)
        self.listener.close()
        if self.error:
            raise Failure(f"peer failed: {self.error!r}")


PRELUDE = """gətir şəbəkə
dəyişən P = {port}
funksiya yoxla(iş)
    cəhd et
        yaz(iş())
    tut (e)
        yaz(e.tip, e.kod, e.mesaj.əvəz(mətnƏt(P), "P"))
    son
son
"""


def with_peer(binary, folder, answer, body):
    """Runs PRELUDE + body twice against a peer that answers each run's one
    connection; P is the peer's port."""
    peer = OneShotServer(answer, count=2)
    try:
        return run_script(binary, folder, PRELUDE.replace("{port}", str(peer.port)) + body)
    finally:
        peer.stop()


def case_lines(binary, folder):
    out = with_peer(binary, folder, b"a\r\r\nb\nx\r", """dəyişən k = şəbəkə.TCPBağlan("127.0.0.1", P)
yaz(k.sətirAl(), k.sətirAl(), uzunluq(k.sətirAl()), k.sətirAl())
yaz(k.al(), k.sətirAl())
""")
    expect(out, ("a b 2 boş\nb\"\" boş\n", "", 0), "lines")


def case_long_line(binary, folder):
    def answer(conn):
        conn.sendall(b"x" * (2 << 20))

    out = with_peer(binary, folder, answer, """dəyişən k = şəbəkə.TCPBağlan("127.0.0.1", P)
yoxla(() => k.sətirAl())
dəyişən qalan = 0
dəyişən parça = k.al(1000000)
// The bytes read before the refusal are still there, then the rest.
nə qədər ki uzunluq(parça) > 0
    qalan += uzunluq(parça)
    parça = k.al(1000000)
son
yaz(qalan)
""")
    expect(out, ("DəyərXətası SRV-R010 sətir çox uzundur\n2097152\n", "", 0), "long line")


def case_vanished_peer(binary, folder):
    # The reset comes once the script has spoken, so its connect has
    # finished by then.
    def answer(conn):
        conn.recv(2)
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")

    out = with_peer(binary, folder, answer, """dəyişən k = şəbəkə.TCPBağlan("127.0.0.1", P)
k.vaxtLimiti(5000)
k.göndər("x\\n")
dəyişən cavab = boş
cəhd et
    k.al()
tut (e)
    cavab = e.mesaj
son
dəyişən parça = "x" * 65536
dəyişən n = 0
nə qədər ki cavab == boş və n < 1000
    cəhd et
        k.göndər(parça)
    tut (e)
        cavab = e.mesaj
    son
    n += 1
son
cavab = cavab.əvəz(mətnƏt(P), "P")
yaz(cavab == "127.0.0.1:P: [Errno 32] Broken pipe" və ya
    cavab == "127.0.0.1:P: [Errno 104] Connection reset by peer")
""")
    expect(out, ("doğru\n", "", 0), "vanished peer")


# A socket held by a frame that declares a function over it, or by a loop's
# turn that declares a lambda over it, is closed when the frame or turn
# ends: the peer sees the end of the first connection before the script
# goes on to open a second one, and answers there what it saw.
FRAME_END_SCRIPT = """gətir şəbəkə
dəyişən P = {port}
{declaring}danış()
dəyişən ikinci = şəbəkə.TCPBağlan("127.0.0.1", P)
ikinci.göndər("sonra\\n")
yaz(ikinci.sətirAl())
"""
FRAME_END_PLACES = [
    ("frame", 'funksiya danış()\n    dəyişən k = şəbəkə.TCPBağlan("127.0.0.1", P)\n'
     '    funksiya de(s)\n        k.göndər(s)\n    son\n    de("bir\\n")\nson\n'),
    ("loop turn", "funksiya danış()\n    hər j üçün 1..1 içində\n"
     '        dəyişən k = şəbəkə.TCPBağlan("127.0.0.1", P)\n'
     '        dəyişən de = (s) => k.göndər(s)\n        de("bir\\n")\n    son\nson\n'),
]


def read_line(conn):
    line = b""
    while not line.endswith(b"\n"):
        chunk = conn.recv(64)
        if not chunk:
            break
        line += chunk
    return line


def case_frame_end_closes(binary, folder):
    for place, declaring in FRAME_END_PLACES:
        for vm in ("0", None):
            with socket.socket() as listener:
                listener.bind(("127.0.0.1", 0))
                listener.listen(2)
                listener.settimeout(TIMEOUT)
                script = FRAME_END_SCRIPT.format(port=listener.getsockname()[1],
                                                 declaring=declaring)
                p = start_script(binary, folder, script, vm)
                try:
                    first, _ = listener.accept()
                    with first:
                        first.settimeout(TIMEOUT)
                        said = read_line(first)
                        second, _ = listener.accept()
                        with second:
                            second.settimeout(TIMEOUT)
                            said += read_line(second)
                            # The end came before the second connection:
                            # it is there at once, or never.
                            first.settimeout(5)
                            try:
                                seen = "bağlı" if first.recv(64) == b"" else "açıq"
                            except socket.timeout:
                                seen = "açıq"
                            second.sendall((seen + "\n").encode())
                            out, err = p.communicate(timeout=TIMEOUT)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.wait()
            expect((said, out, err, p.returncode), (b"bir\nsonra\n", "bağlı\n".encode(), b"", 0),
                   f"socket of a {place} (SIRAV_VM={vm})")


FOREGROUND = """gətir şəbəkə
dəyişən ünvan = "{host}"
dəyişən srv = boş
funksiya işlə(k)
    k.göndər("cavab " + k.sətirAl() + "\\n")
    srv.dayandır()
son
srv = şəbəkə.TCPServer(0, işlə, ünvan: ünvan)
yaz(srv.port())
srv.dinlə()
yaz("bitdi", srv.xətalar())
srv.dinlə()
"""


def case_foreground(binary, folder):
    for host in ("127.0.0.1", "127.0.0.2"):
        for vm in ("0", None):
            p = start_script(binary, folder, FOREGROUND.replace("{host}", host), vm)
            try:
                port = int(p.stdout.readline())
                with socket.create_connection((host, port), timeout=TIMEOUT) as c:
                    c.sendall(b"x\n")
                    answer = c.makefile("rb").readline()
                expect(answer, b"cavab x\n", f"answer from {host}")
                rest, err = p.communicate(timeout=TIMEOUT)
            finally:
                if p.poll() is None:
                    p.kill()
                    p.wait()
            expect((rest, err, p.returncode), (b"bitdi []\n", b"", 0), f"end on {host}")
            try:
                socket.create_connection((host, port), timeout=5).close()
                raise Failure(f"{host}:{port} still accepts after the script ended")
            except ConnectionRefusedError:
                pass


HTTP_SERVER = """gətir şəbəkə
funksiya işlə(k)
    dəyişən sətir = k.sətirAl()
    nə qədər ki sətir != boş və sətir != ""
        sətir = k.sətirAl()
    son
    k.göndər("HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\nConnection: close\\r\\n\\r\\nok")
son
dəyişən srv = şəbəkə.TCPServer(0, işlə)
yaz(srv.port())
srv.dinlə()
"""


def vm_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise Failure("no VmRSS")


def run_ab(port, count):
    p = subprocess.run(["ab", "-n", str(count), "-c", "1", f"http://127.0.0.1:{port}/"],
                       capture_output=True, timeout=300)
    text = p.stdout.decode("utf-8", "replace")
    failed = re.search(r"Failed requests:\s+(\d+)", text)
    complete = re.search(r"Complete requests:\s+(\d+)", text)
    if p.returncode != 0 or not failed or not complete:
        raise Failure(f"ab failed: {text}{p.stderr.decode('utf-8', 'replace')}")
    expect((int(complete.group(1)), int(failed.group(1))), (count, 0), "ab requests")


def case_load(binary, folder):
    p = start_script(binary, folder, HTTP_SERVER, None)
    try:
        port = int(p.stdout.readline())
        run_ab(port, 1000)
        first = vm_rss_kib(p.pid)
        run_ab(port, 1000)
        second = vm_rss_kib(p.pid)
        # The sanitizers' quarantine holds freed memory back on purpose.
        if second - first > 1024 and not os.environ.get("SIRAV_TEST_SANITIZED"):
            raise Failure(f"VmRSS grew from {first} KiB to {second} KiB")
        w = subprocess.run(["wrk", "-t1", "-c1", "-d3s", f"http://127.0.0.1:{port}/"],
                           capture_output=True, timeout=60)
        text = w.stdout.decode("utf-8", "replace")
        if w.returncode != 0 or "Requests/sec" not in text:
            raise Failure(f"wrk failed: {text}{w.stderr.decode('utf-8', 'replace')}")
    finally:
        p.kill()
        p.wait()


if __name__ == "__main__":
    sys.exit(run_cases(cases_of(globals()), prefix="sirav-sebeke-", errors=(OSError, ValueError)))
