#!/usr/bin/env python3
"""The web server against crowds rather than cases, live on 127.0.0.1: seeded
mixes of the kinds of peers that hold its places and its memory, each mix
filling the ledger and the table to capacity and past it, while small
probes must each be answered 200 within 2 s: `GET /salam` (a 5-byte answer),
an 11-byte POST, and a 6-byte static file, each sent at once or 2 ms after
connecting, from four clients at a time.

The kinds (`KINDS`): silent announcers (a head that announces a body, then
nothing), head tricklers (a head that never ends), large body tricklers
(8 MiB and a byte of a 16 MiB body) and small ones (40 KiB of a 64 KiB
body, the last few sent in pieces so that the ledger fills to the byte),
each trickler then sending a byte every 0.4 s; peers that never read a shared
8 MiB text, a 4 MiB text built for each of them, or an 8 MiB static file;
and idle peers that connect and send nothing. A mix takes the small body
tricklers for the ledger's floor, one or both kinds of large holders for
the rest of the ledger, and two or three of the others for the rest of
the table, in proportions the seed draws, and is probed once the crowd
has had a second to settle. The server runs under an address-space cap
that makes its ledger about 98 MiB, and under a descriptor cap of 1,024
(its table then fewer than 1,024) or of 4,096.

Each mix runs on both engines, a few seconds each; on the server of
before these crowds were tried (its table closing a peer whose request had
not come yet, before writers still for seconds), most mixes fail. In the
sanitizer build
no cap can be set (its shadow memory needs more address space, its checks
more descriptors): the ledger is its default 256 MiB and the ledger kinds
are as many as for the capped one, so they fill it only in part; the table
is still filled.

    veb_izdiham.py --binary PATH [CASE...]      (SIRAV_TEST_SEED=N for
                                                 another seed)
"""

import os
import random
import resource
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from veb_server import VMS, Failure, check, main, cases_of, served, serving  # noqa: E402
from veb_yuk import (ANSWER_WITHIN, CROWD_SECONDS, ETHERNET_SEGMENT, MAX_CONNECTIONS,  # noqa: E402
                     SANITIZED, SMALL_ADDRESS_SPACE_KIB, descriptors_for_crowds, memory_capped,
                     open_crowd, skipped)

SCRIPT = served("""dəyişən böyük = "a" * 8388608
dəyişən orta = "r" * 4194304
app.al("/salam", s => "salam")
app.al("/boyuk", s => böyük)
app.al("/tikili", s => orta + ".")
app.göndər("/yukle", s => s.gövdəBayt().uzunluq())
""", static=True)

SEED = int(os.environ.get("SIRAV_TEST_SEED", "82"))
MIXES = 3

# The server's ledger under the cap (README, Limits): a quarter of the
# address space, of which a sixteenth is the floor for small bodies and
# answers.
LEDGER = SMALL_ADDRESS_SPACE_KIB * 1024 // 4
FLOOR = LEDGER // 16
LARGE_SHARE = LEDGER - FLOOR
# A crowd passes the table by this many (more than the ledger refuses of
# it), so that the table is still full when the probes come.
PAST = 96
TRICKLE_EVERY = 0.4
SETTLE = 1.2

# Each body's head goes alone first, so that its room grows by powers of
# two from the first 8 KiB read, and the last body that finds the ledger
# short takes what is left: the ledger is then full to the byte. A large
# body passes 8 MiB, so its room is 16 MiB.
LARGE_ANNOUNCED = 16 << 20
LARGE_SENT = (8 << 20) + 1
LARGE_ROOM = 16 << 20
SMALL_ANNOUNCED = 64 << 10
SMALL_SENT = 40 << 10
REQUEST_TEXT = (4 << 20) + 1


def post_head(length):
    return b"POST /yukle HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % length


def send_bodies(port, count, announced, sent, fillers=0):
    """`count` peers that each send `sent` bytes of a body of `announced`,
    one after another (a peer refused on the way is kept: its answer and
    close are the server's business). The last `fillers` send theirs in
    pieces of 4 KiB: their room then grows a step at a time, and a step that
    does not fit takes what is left of the ledger."""
    crowd = []
    deadline = time.monotonic() + CROWD_SECONDS
    for number in range(count):
        if time.monotonic() > deadline:
            break
        s = socket.socket()
        crowd.append(s)
        s.settimeout(CROWD_SECONDS)
        piece = 4096 if number >= count - fillers else sent
        try:
            s.connect(("127.0.0.1", port))
            s.sendall(post_head(announced))
            for start in range(0, sent, piece):
                time.sleep(0.002)
                s.sendall(b"u" * min(piece, sent - start))
        except OSError:
            pass
        s.setblocking(False)
    return crowd


def unread(port, count, path):
    """Peers that ask for `path` and never read: a small receive buffer and
    Ethernet's segment keep what the kernel queues for each small."""
    return open_crowd(port, count, f"GET {path} HTTP/1.1\r\n\r\n".encode(), receive_buffer=4096,
                      segment=ETHERNET_SEGMENT)


# Each kind: (name, whether it trickles, how it opens `count` peers).
KINDS = {
    "silent announcers": (False, lambda port, n: open_crowd(port, n, post_head(1 << 20))),
    "head tricklers": (True, lambda port, n: open_crowd(port, n, b"GET /salam HTTP/1.1\r\nX-Uzun: ")),
    "large body tricklers": (True, lambda port, n: send_bodies(port, n, LARGE_ANNOUNCED, LARGE_SENT)),
    "small body tricklers": (True, lambda port, n: send_bodies(port, n, SMALL_ANNOUNCED, SMALL_SENT,
                                                              fillers=8)),
    "non-readers of a shared text": (False, lambda port, n: unread(port, n, "/boyuk")),
    "non-readers of a per-request text": (False, lambda port, n: unread(port, n, "/tikili")),
    "non-readers of a file": (False, lambda port, n: unread(port, n, "/s/boyuk.txt")),
    "idle peers": (False, lambda port, n: open_crowd(port, n)),
}
LARGE_HOLDERS = ("large body tricklers", "non-readers of a per-request text")
TABLE_KINDS = ("silent announcers", "head tricklers", "non-readers of a shared text",
               "non-readers of a file", "idle peers")


def draw_mixes(seed):
    """`MIXES` mixes, each a list of (kind, count) in the order the crowd is
    opened and a descriptor cap; across them every kind is taken."""
    rng = random.Random(seed)
    mixes = []
    for i in range(MIXES):
        # The large share: one kind of holder or both, split as drawn, a
        # few past what it holds.
        large = [LARGE_HOLDERS[i % 3]] if i % 3 < 2 else list(LARGE_HOLDERS)
        split = rng.uniform(0.3, 0.7) if len(large) == 2 else 1.0
        mix = []
        for j, kind in enumerate(large):
            share = LARGE_SHARE * (split if j == 0 else 1 - split)
            each = LARGE_ROOM if kind == "large body tricklers" else REQUEST_TEXT
            mix.append((kind, int(share // each) + 2))
        # The floor and what the large holders leave of the rest or give
        # back to small bodies that ask (less than a large body's room), and
        # a fifth past both.
        mix.append(("small body tricklers", int((FLOOR + LARGE_ROOM) * 1.2 // SMALL_ANNOUNCED)))
        held = sum(count for _, count in mix)
        table = [TABLE_KINDS[i % 5], TABLE_KINDS[(i + 2) % 5]]
        if rng.random() < 0.5:
            table.append(rng.choice([k for k in TABLE_KINDS if k not in table]))
        weights = [rng.uniform(1, 3) for _ in table]
        rest = MAX_CONNECTIONS + PAST - held
        for kind, weight in zip(table, weights):
            mix.append((kind, int(rest * weight / sum(weights)) + 1))
        mixes.append((mix, (1024, 4096)[(i + seed) % 2]))
    return mixes


class Trickle:
    """A byte to each trickling peer every 0.4 s until stopped."""

    def __init__(self):
        self.sockets = []
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run)

    def run(self):
        while not self.stopping.wait(TRICKLE_EVERY):
            for s in list(self.sockets):
                try:
                    s.send(b"x")
                except OSError:
                    self.sockets.remove(s)

    def stop(self):
        self.stopping.set()
        if self.thread.is_alive():
            self.thread.join(CROWD_SECONDS)


PROBES = (
    ("GET /salam", b"GET /salam HTTP/1.1\r\n\r\n", b"salam"),
    ("11-byte POST", post_head(11) + b"u" * 11, b"11"),
    ("static file", b"GET /s/a.css HTTP/1.1\r\n\r\n", b"b{x:1}"),
)
PROBE_CLIENTS = 4
PROBE_ROUNDS = 6


def probe(port, request, pause):
    """(seconds, reply) of one request sent `pause` seconds after its
    connect, timed from the connect; the reply is "<reset>" or "<timeout>"
    when the connection ends so."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=ANSWER_WITHIN * 2) as s:
            if pause:
                time.sleep(pause)
            s.sendall(request)
            chunks = []
            while chunk := s.recv(65536):
                chunks.append(chunk)
        reply = b"".join(chunks)
    except ConnectionResetError:
        reply = b"<reset>"
    except (socket.timeout, TimeoutError):
        reply = b"<timeout>"
    return time.monotonic() - start, reply


def probe_all(port, tag):
    """Four clients, each a round of every probe sent at once and 2 ms after
    its connect: every one is answered 200 within the time."""
    failures = []
    slowest = [0.0]

    def client(k):
        for r in range(PROBE_ROUNDS):
            name, request, body = PROBES[(k + r) % len(PROBES)]
            pause = 0 if (k + r) % 3 == 0 else 0.002
            seconds, reply = probe(port, request, pause)
            slowest[0] = max(slowest[0], seconds)
            if not (reply.startswith(b"HTTP/1.1 200 OK\r\n") and reply.endswith(b"\r\n\r\n" + body)):
                failures.append(f"{name} (pause {pause * 1000:.0f} ms): {reply[:60]!r}")
            elif seconds >= ANSWER_WITHIN:
                failures.append(f"{name} (pause {pause * 1000:.0f} ms): after {seconds:.2f} s")

    clients = [threading.Thread(target=client, args=(k,)) for k in range(PROBE_CLIENTS)]
    for t in clients:
        t.start()
    for t in clients:
        t.join(ANSWER_WITHIN * 4)
    check(not failures, f"{tag}: {len(failures)} of {PROBE_CLIENTS * PROBE_ROUNDS} probes: "
                        + "; ".join(failures[:6]))
    return slowest[0]


def write_folder(folder):
    os.makedirs(os.path.join(folder, "pub"), exist_ok=True)
    with open(os.path.join(folder, "pub", "a.css"), "w") as f:
        f.write("b{x:1}")
    with open(os.path.join(folder, "pub", "boyuk.txt"), "wb") as f:
        f.write(b"f" * (8 << 20))
    script = os.path.join(folder, "izdiham.srv")
    with open(script, "w") as f:
        f.write(SCRIPT)
    return script


def run_mix(binary, script, folder, vm, mix, descriptors, tag):
    limits = [(resource.RLIMIT_NOFILE, min(descriptors, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))]
    if SANITIZED:
        limits = [(resource.RLIMIT_NOFILE, min(4096, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))]
    else:
        limits += memory_capped(SMALL_ADDRESS_SPACE_KIB)
    server = serving(binary, script, folder, vm, limits=limits)
    crowd = []
    trickle = Trickle()
    try:
        for kind, count in mix:
            trickles, opener = KINDS[kind]
            peers = opener(server.port, count)
            crowd += peers
            if trickles:
                trickle.sockets += peers
        trickle.thread.start()
        time.sleep(SETTLE)
        slowest = probe_all(server.port, tag)
        print(f"  {tag}: {len(crowd)} peers, slowest probe {slowest * 1000:.0f} ms")
    except OSError as e:
        raise Failure(f"{tag}: client failed: {e!r}")
    finally:
        trickle.stop()
        status = server.stop_after(crowd)
    check(status == 0 and server.output().endswith("bitdi\n"),
          f"{tag}: exit status {status}, stderr {server.errors()[-300:]!r}")


def case_crowd_mixes(binary, folder):
    """Every mix the seed draws, on both engines: each probe answered 200
    within 2 s."""
    needed = MAX_CONNECTIONS + PAST + 64
    if descriptors_for_crowds() < needed:
        skipped("crowd mixes", f"this process may open fewer than {needed} sockets")
        return
    script = write_folder(folder)
    print(f"  seed {SEED}")
    failures = []
    for number, (mix, descriptors) in enumerate(draw_mixes(SEED)):
        names = ", ".join(f"{count} {kind}" for kind, count in mix)
        print(f"  mix {number} ({descriptors} descriptors): {names}")
        for vm in VMS:
            try:
                run_mix(binary, script, folder, vm, mix, descriptors, f"mix {number} [vm={vm}]")
            except Failure as e:
                failures.append(str(e))
    if failures:
        raise Failure("\n".join(failures))


if __name__ == "__main__":
    sys.exit(main(cases_of(globals()), prefix="sirav-veb-izdiham-"))
