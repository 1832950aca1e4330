#!/usr/bin/env python3
"""The web server under hostile local peers on 127.0.0.1: crowds of cheap
connections that would hold every place of the server (bodies trickled
into a full table, idle connections past the table, idle connections
under a small descriptor cap), and crowds that would hold its memory
under a capped address space (large uploads left one byte short, large
answers never read). While each attack runs, an ordinary GET must be
answered within 2 seconds, on both engines.

Each case starts the script on a free port (a cap it needs is set in the
child only), opens its crowd, times the GET, then closes every socket it
opened and stops the server through "/dur" (a server that does not end in
time is killed and fails the case). The crowds are scaled to the
descriptors this process may open. The capped cases are skipped in the
sanitizer build: its shadow memory needs more than the address-space
cap, and its pointer checks open a pipe, which fails once the descriptor
cap is spent (and is then reported as a bad pointer).

    veb_yuk.py --binary PATH [CASE...]
"""

import os
import resource
import selectors
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from veb_server import (VMS, Failure, check, main, cases_of, serving, timed_get,  # noqa: E402
                        timed_request)

# The server's own bounds (README, Limits).
MAX_CONNECTIONS = 1024
ANSWER_WITHIN = 2.0
# How long opening one crowd may take; a server that stopped accepting
# leaves the rest of the crowd unopened and the GET unanswered.
CROWD_SECONDS = 10

# The cap of the memory cases, in KiB (ulimit -v): the server's budget is
# then its default 256 MiB.
ADDRESS_SPACE_KIB = 2_000_000
UPLOAD = 16 << 20
SANITIZED = bool(os.environ.get("SIRAV_TEST_SANITIZED"))

SCRIPT = """dəyişən app = veb.Server()
dəyişən böyük = "a" * 8388608
app.al("/salam", s => "salam")
app.al("/boyuk", s => böyük)
app.göndər("/yukle", s => s.gövdəBayt().uzunluq())
funksiya dur(s)
  app.dayandır()
  qaytar "ok"
son
app.al("/dur", dur)
app.statik("/s", "pub")
app.dinlə()
yaz("bitdi")
"""


def descriptors_for_crowds():
    """Raises this process's descriptor limit as far as allowed; the most
    sockets a crowd may then use."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = hard if hard != resource.RLIM_INFINITY else 65536
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(wanted, 65536)), hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0] - 64


def skipped(name, why):
    print(f"skip {name}: {why}")


def open_crowd(port, count, first_bytes=b""):
    """`count` connections, each sending `first_bytes` once connected, at
    most 64 connecting at a time (a connection whose first packet the
    kernel drops waits a second for its retry without holding up the
    rest). Whatever has not connected when the crowd's time is up stays
    as it is: a server that stopped accepting shows in the GET after."""
    crowd = []
    connecting = selectors.DefaultSelector()
    deadline = time.monotonic() + CROWD_SECONDS
    while time.monotonic() < deadline:
        while len(crowd) < count and len(connecting.get_map()) < 64:
            s = socket.socket()
            s.setblocking(False)
            crowd.append(s)
            s.connect_ex(("127.0.0.1", port))
            connecting.register(s, selectors.EVENT_WRITE)
        if not connecting.get_map():
            break
        for key, _ in connecting.select(timeout=0.1):
            s = key.fileobj
            connecting.unregister(s)
            if first_bytes and s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
                s.send(first_bytes)
    connecting.close()
    return crowd


def under_attack(binary, folder, name, attack, limits=(), after=None):
    """For each engine: serves SCRIPT, runs `attack(port)` (which gives the
    sockets it opened), checks that a GET of /salam comes back within the
    time, runs `after(port)`, then closes everything and stops the server."""
    os.makedirs(os.path.join(folder, "pub"), exist_ok=True)
    with open(os.path.join(folder, "pub", "a.css"), "w") as f:
        f.write("b{x:1}")
    script = os.path.join(folder, "yuk.srv")
    with open(script, "w") as f:
        f.write(SCRIPT)
    for vm in VMS:
        tag = f"{name} [vm={vm}]"
        server = serving(binary, script, folder, vm, limits=limits)
        crowd = []
        try:
            crowd = attack(server.port)
            seconds, reply = timed_get(server.port, "/salam")
            check(reply.startswith(b"HTTP/1.1 200 OK\r\n") and reply.endswith(b"\r\n\r\nsalam"),
                  f"{tag}: reply {reply[:80]!r}")
            check(seconds < ANSWER_WITHIN, f"{tag}: answered after {seconds:.2f} s "
                                           f"with {len(crowd)} connections held")
            if after:
                after(server.port, tag)
        except OSError as e:
            raise Failure(f"{tag}: client failed: {e!r}")
        finally:
            status = server.stop_after(crowd)
        check(status == 0 and server.output().endswith("bitdi\n"),
              f"{tag}: exit status {status}, stderr {server.errors()[-300:]!r}")


def case_trickled_bodies(binary, folder):
    """A full table of peers that announce a body and send a byte of it
    (more would come every 10 s): the GET takes the place of the oldest."""
    count = min(MAX_CONNECTIONS + 64, descriptors_for_crowds())
    head = b"POST /yukle HTTP/1.1\r\nContent-Length: 100000\r\n\r\nx"
    limit = min(resource.getrlimit(resource.RLIMIT_NOFILE)[1], 4096)
    under_attack(binary, folder, "trickled bodies", lambda port: open_crowd(port, count, head),
                 limits=[(resource.RLIMIT_NOFILE, limit)])


def case_idle_crowd(binary, folder):
    """Twice as many idle peers as the table holds."""
    count = min(2 * MAX_CONNECTIONS, descriptors_for_crowds())
    limit = min(resource.getrlimit(resource.RLIMIT_NOFILE)[1], 4096)
    under_attack(binary, folder, "idle crowd", lambda port: open_crowd(port, count),
                 limits=[(resource.RLIMIT_NOFILE, limit)])


def static_file_served(port, tag):
    seconds, reply = timed_get(port, "/s/a.css")
    check(reply.startswith(b"HTTP/1.1 200 OK\r\n") and reply.endswith(b"\r\n\r\nb{x:1}"),
          f"{tag}: static file {reply[:200]!r}")
    check(seconds < ANSWER_WITHIN, f"{tag}: static file answered after {seconds:.2f} s")


def case_few_descriptors(binary, folder):
    """Under a descriptor cap (a small one, and the common default of
    1,024), more idle peers than it allows: the table is sized below the
    descriptors, so the accept of the GET takes the place of the oldest idle
    peer, and a static file still finds a descriptor to open."""
    if SANITIZED:
        return
    for cap, idle in ((64, 80), (1024, 1100)):
        if descriptors_for_crowds() < idle:
            skipped(f"{cap} descriptors", f"this process may open fewer than {idle} sockets")
            continue
        under_attack(binary, folder, f"{cap} descriptors",
                     lambda port, idle=idle: open_crowd(port, idle),
                     limits=[(resource.RLIMIT_NOFILE, cap)], after=static_file_served)


def memory_capped(kib=ADDRESS_SPACE_KIB):
    return [(resource.RLIMIT_AS, kib * 1024)]


def upload_request(length):
    return b"POST /yukle HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % length + b"u" * length


def case_unfinished_uploads(binary, folder):
    """100 peers each announce 16 MiB and send all of it but the last byte,
    then hold. The budget holds about 16 of them at a time; the others are
    answered 503 with Retry-After, or closed to make room for faster ones.
    A later upload of 1 MiB, sent at once, takes the room of one of those
    that stopped, and the server keeps serving."""
    if SANITIZED:
        return

    body = b"u" * (UPLOAD - 1)

    def upload(port, crowd, lock):
        s = socket.socket()
        with lock:
            crowd.append(s)
        s.settimeout(CROWD_SECONDS)
        try:
            s.connect(("127.0.0.1", port))
            s.sendall(b"POST /yukle HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % UPLOAD)
            s.sendall(body)
        except OSError:
            pass  # refused: the server answered and closed

    def attack(port):
        crowd = []
        lock = threading.Lock()
        senders = [threading.Thread(target=upload, args=(port, crowd, lock)) for _ in range(100)]
        for t in senders:
            t.start()
        for t in senders:
            t.join(CROWD_SECONDS * 3)
        return crowd

    def later_upload_served(port, tag):
        _, reply = timed_request(port, upload_request(1 << 20))
        check(reply.startswith(b"HTTP/1.1 200 OK\r\n") and reply.endswith(b"\r\n\r\n1048576"),
              f"{tag}: an upload beside stopped ones {reply[:200]!r}")

    under_attack(binary, folder, "unfinished uploads", attack, limits=memory_capped(),
                 after=later_upload_served)


def case_unread_answers(binary, folder):
    """250 peers ask for the same 8 MiB answer and never read it: the
    answer is held once, not once per peer."""
    if SANITIZED:
        return

    def attack(port):
        crowd = []
        for _ in range(250):
            s = socket.socket()
            crowd.append(s)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.settimeout(CROWD_SECONDS)
            s.connect(("127.0.0.1", port))
            s.sendall(b"GET /boyuk HTTP/1.1\r\n\r\n")
        return crowd

    under_attack(binary, folder, "unread answers", attack, limits=memory_capped())


if __name__ == "__main__":
    sys.exit(main(cases_of(globals()), prefix="sirav-veb-yuk-"))
