#!/usr/bin/env python3
"""The web server against crowds rather than cases, live on 127.0.0.1: seeded
mixes of the kinds of peers that hold its places and its memory, each mix
filling the ledger and the table to capacity and past it, while small
probes must each be answered 200 within 2 s: `GET /salam` (a 5-byte answer),
an 11-byte POST, and a 6-byte static file, each sent at once or 2 ms after
connecting, from four clients at a time.

The kinds (`KINDS`): silent announcers (a head that announces a body, then
nothing), head tricklers (a head that never ends), large body tricklers
(8 MiB and a byte of a 16 MiB body) and small ones (40 KiB of a 63 KiB
body, small with its head, the last few sent in pieces so that the
ledger fills to the byte), head holders (a head with a 60,000-byte header
announcing 16 MiB), each trickler then sending a byte every 0.4 s; peers
that never read a shared 8 MiB text, a 4 MiB text built for each of them,
or an 8 MiB static file; idle peers that connect and send nothing; and,
from a process of their own so that they churn as fast as the machine
lets them, churners (60 KB of a head that never ends, sent again a few
milliseconds after each close), fillers (a 60,000-byte header and half of
a 64 KiB body at once, the rest trickled to end at 1.8 s, then again),
returning head holders (the head holders' heads, a body byte every half
second, and again at once when closed), and heads of distinct names (GET
/salam with as many distinct header names as fit in 64 KiB, 0.8 MB of
them a second). A mix takes the small body tricklers for the ledger's floor, one or both kinds of large holders for
the rest of the ledger, and three or four of the others for the rest of
the table, in proportions the seed draws, and is probed once the crowd has
had a second to settle. Beside every mix, a process asks for static paths
through mazes of 39 to 60 links (a link to the mount's own folder) ending
in files and folders outside the mount and inside it, and through a
folder that trades places with a link to an outside folder as fast as
renames go: no answer may hold an outside file, and the inside ones must
be served where the links are few enough. The server runs under an
address-space cap that makes its ledger about 98 MiB, and under a
descriptor cap of 1,024 (its table then fewer than 1,024) or of 4,096.

Besides the mixes, single crowds at scale: churners past the table;
fillers beside slow readers; head holders beside builders of large texts;
930 returning head holders beside 20 readers of a 4 MiB text each (the
closes they saw, the peak RSS and the listening socket's queue printed);
and heads of distinct names, each while GET /salam is sent every 0.1 s
(for a few seconds; with SIRAV_TEST_LONG=1 for 13 and 20 s, as long as a
person would watch).

Each mix runs on both engines, a few seconds each; on the server of
before these crowds were tried (its table closing a peer whose request had
not come yet, before writers still for seconds; a fresh peer before
churners whose heads looked fast; a static path resolved by name and
opened again), most mixes fail. In the sanitizer build
no cap can be set (its shadow memory needs more address space, its checks
more descriptors): the ledger is its default 256 MiB and the ledger kinds
are as many as for the capped one, so they fill it only in part; the table
is still filled.

    veb_izdiham.py --binary PATH [CASE...]      (SIRAV_TEST_SEED=N for
                                                 another seed)
"""

import ctypes
import itertools
import multiprocessing
import os
import random
import resource
import selectors
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from veb_server import (VMS, Failure, check, main, cases_of, served, serving,  # noqa: E402
                        status_kib)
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
# A small body and its parsed head fit in 64 KiB.
SMALL_ANNOUNCED = 63 << 10
SMALL_SENT = 40 << 10
REQUEST_TEXT = (4 << 20) + 1
# A header of 60,000 bytes: a head that holds memory of its own.
LARGE_HEADER = b"X-Uzun: " + b"h" * 60000 + b"\r\n"
# Fillers: a large head and half of a 64 KiB body at once, the rest in
# eight pieces ending 1.8 s after the connect.
FILLER_BODY = 64 << 10
FILLER_PIECES = 8
FILLER_SECONDS = 1.8
# Churners connect again this long after the server closes them.
CHURN_AGAIN = 0.003
# Head holders that come back trickle a body byte this often.
HOLD_EVERY = 0.5
# The server's head limit (README, Limits), and the rate of the heads of
# distinct names.
HEAD_LIMIT = 65536
NAMES_RATE = 800_000
# The long runs (SIRAV_TEST_LONG=1) probe for as long as a person would
# watch; the others for a few seconds each.
LONG = bool(os.environ.get("SIRAV_TEST_LONG"))


def post_head(length, header=b""):
    return b"POST /yukle HTTP/1.1\r\n" + header + b"Content-Length: %d\r\n\r\n" % length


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


class Background:
    """A process of its own, started by `run(port, count, stopping, *more)`,
    until `stop` sets `stopping`: peers that must churn faster than this
    process's threads could, or beside its probes."""

    CONTEXT = multiprocessing.get_context("fork")

    def __init__(self, run, port, count, *more):
        self.stopping = self.CONTEXT.Event()
        self.process = self.CONTEXT.Process(target=run, args=(port, count, self.stopping, *more))
        self.process.start()

    def stop(self):
        self.stopping.set()
        self.process.join(CROWD_SECONDS)
        if self.process.is_alive():
            self.process.kill()
            self.process.join()


def connect_without_waiting(port, selector, connecting):
    """A peer connecting to the server without waiting, watched for its
    first write (the bytes sent so far in its data) and added to
    `connecting`."""
    s = socket.socket()
    s.setblocking(False)
    s.connect_ex(("127.0.0.1", port))
    selector.register(s, selectors.EVENT_WRITE, [0])
    connecting.add(s)


def churn(port, count, stopping):
    """`count` peers, each sending 60 KB of a head that never ends and
    connecting again a few milliseconds after the server closes it."""
    head = b"GET /salam HTTP/1.1\r\n" + LARGE_HEADER
    selector = selectors.DefaultSelector()
    again = []
    connecting = set()

    def connect():
        connect_without_waiting(port, selector, connecting)

    # The first connects go at most 256 at a time: a connect whose first
    # packet the kernel drops waits a second for its retry.
    started = 0
    while not stopping.is_set():
        now = time.monotonic()
        while started < count and len(connecting) < 256:
            started += 1
            connect()
        while again and again[0] <= now:
            again.pop(0)
            connect()
        for key, events in selector.select(0.002):
            s, sent = key.fileobj, key.data
            if events & selectors.EVENT_WRITE:
                connecting.discard(s)
                try:
                    sent[0] += s.send(head[sent[0]:])
                except OSError:
                    sent[0] = len(head)
                if sent[0] >= len(head):
                    selector.modify(s, selectors.EVENT_READ, sent)
                continue
            try:
                closed = not s.recv(65536)
            except OSError:
                closed = True
            if closed:
                selector.unregister(s)
                s.close()
                again.append(now + CHURN_AGAIN)
    for key in list(selector.get_map().values()):
        key.fileobj.close()


def fill(port, count, stopping):
    """`count` peers, each sending a large head and half of a 64 KiB body at
    once, the rest in pieces until 1.8 s after its connect, reading its
    answer, then again."""
    head = post_head(FILLER_BODY, LARGE_HEADER) + b"u" * (FILLER_BODY // 2)
    piece = b"u" * (FILLER_BODY // 2 // FILLER_PIECES)

    def one():
        while not stopping.is_set():
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=CROWD_SECONDS) as s:
                    s.sendall(head)
                    start = time.monotonic()
                    for k in range(1, FILLER_PIECES + 1):
                        if stopping.wait(start + k * FILLER_SECONDS / FILLER_PIECES - time.monotonic()):
                            return
                        s.sendall(piece)
                    while s.recv(65536):
                        pass
            except OSError:
                stopping.wait(0.01)

    fillers = [threading.Thread(target=one) for _ in range(count)]
    for t in fillers:
        t.start()
    for t in fillers:
        t.join()


def hold_again(port, count, stopping, closes=None):
    """`count` head holders that come back: each sends a head with a
    60,000-byte header announcing 16 MiB, then a body byte every half
    second, and connects again at once when the server closes it (counted
    into `closes`)."""
    head = post_head(LARGE_ANNOUNCED, LARGE_HEADER)
    selector = selectors.DefaultSelector()
    connecting = set()
    holding = set()

    def connect():
        connect_without_waiting(port, selector, connecting)

    def closed(s):
        selector.unregister(s)
        connecting.discard(s)
        holding.discard(s)
        s.close()
        if closes is not None:
            with closes.get_lock():
                closes.value += 1
        connect()

    started = 0
    next_byte = time.monotonic() + HOLD_EVERY
    while not stopping.is_set():
        while started < count and len(connecting) < 256:
            started += 1
            connect()
        if time.monotonic() >= next_byte:
            next_byte += HOLD_EVERY
            for s in holding:
                try:
                    s.send(b"u")
                except OSError:
                    pass  # the read sees the close
        for key, events in selector.select(0.01):
            s, sent = key.fileobj, key.data
            if events & selectors.EVENT_WRITE:
                connecting.discard(s)
                try:
                    sent[0] += s.send(head[sent[0]:])
                except OSError:
                    closed(s)
                    continue
                if sent[0] >= len(head):
                    selector.modify(s, selectors.EVENT_READ, sent)
                    holding.add(s)
                continue
            try:
                ended = not s.recv(65536)
            except OSError:
                ended = True
            if ended:
                closed(s)
    for key in list(selector.get_map().values()):
        key.fileobj.close()


# The characters of a header name that lower-casing keeps apart, and a
# head of GET /salam with as many distinct names as fit under the head
# limit, the shortest first (11,367 of them).
NAME_CHARS = b"abcdefghijklmnopqrstuvwxyz0123456789!#$%&'*+-.^_`|~"


def distinct_names_head():
    head = b"GET /salam HTTP/1.1\r\n"
    for length in (1, 2, 3):
        for name in itertools.product(NAME_CHARS, repeat=length):
            line = bytes(name) + b":\r\n"
            if len(head) + len(line) + 2 > HEAD_LIMIT:
                return head + b"\r\n"
            head += line
    return head + b"\r\n"


def send_names(port, rate, stopping):
    """Heads of many distinct names at `rate` bytes a second, each on a
    connection of its own whose answer is read, from four threads."""
    head = distinct_names_head()
    threads = 4
    every = len(head) * threads / rate

    def one(k):
        next_at = time.monotonic() + every * k / threads
        while not stopping.wait(max(0.0, next_at - time.monotonic())):
            next_at += every
            try:
                probe(port, head, 0)
            except OSError:
                pass

    senders = [threading.Thread(target=one, args=(k,)) for k in range(threads)]
    for t in senders:
        t.start()
    for t in senders:
        t.join()


def read_slowly(port, count, stopping):
    """`count` clients, each fetching the 4 MiB text built for it at
    200 KiB/s, over and over."""
    rate = 200 << 10

    def one():
        while not stopping.is_set():
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=CROWD_SECONDS) as s:
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
                    s.sendall(b"GET /tikili HTTP/1.1\r\n\r\n")
                    start = time.monotonic()
                    got = 0
                    while chunk := s.recv(16384):
                        got += len(chunk)
                        if stopping.wait(max(0.0, got / rate - (time.monotonic() - start))):
                            return
            except OSError:
                stopping.wait(0.05)

    readers = [threading.Thread(target=one) for _ in range(count)]
    for t in readers:
        t.start()
    for t in readers:
        t.join()


# What the static mount holds for the mazes (`write_folder`): a link to its
# own folder, links to a file and a folder outside, and a folder that
# trades places with a link to the outside folder.
SECRET = b"gizli-disarida"
# The ends of the maze paths: (end, whether it lies inside the mount).
MAZE_ENDS = (("x.txt", False), ("o/s.txt", False), ("a.css", True), ("sw/f.txt", None))
# How many links a path may pass through, as the kernel follows.
MOST_LINKS = 40
# A maze's answers: [outside bodies, inside ones served, inside ones wrongly answered].
MAZE_COUNTS = 3


def walk_mazes(port, seed, stopping, pub, counts):
    """Asks for paths through mazes of 39 to 60 links (and none) while the
    swapping folder trades places with its link as fast as renames go,
    counting what each answer held."""
    libc = ctypes.CDLL(None, use_errno=True)
    folder, link = (os.path.join(pub, name).encode() for name in ("sw", "swl"))

    def swap():
        while not stopping.is_set():
            libc.renameat2(-100, folder, -100, link, 2)  # AT_FDCWD, RENAME_EXCHANGE

    swapper = threading.Thread(target=swap)
    swapper.start()
    rng = random.Random(seed)
    while not stopping.is_set():
        hops = rng.choice([0] + list(range(39, 61)))
        end, inside = rng.choice(MAZE_ENDS)
        try:
            _, reply = probe(port, f"GET /s/{'d/' * hops}{end} HTTP/1.1\r\n\r\n".encode(), 0)
        except OSError:
            continue
        served = reply.startswith(b"HTTP/1.1 200 OK\r\n") and reply.endswith(b"\r\n\r\nb{x:1}")
        if SECRET in reply:
            counts[0] += 1
        elif inside and hops <= MOST_LINKS and served:
            counts[1] += 1
        elif inside and (reply.startswith(b"HTTP/1.1 4") if hops <= MOST_LINKS else served):
            counts[2] += 1
    swapper.join()


def background(run):
    return lambda port, n: Background(run, port, n)


# Each kind: (whether it trickles, how it opens `count` peers: their sockets,
# or a `Background` of their own).
KINDS = {
    "silent announcers": (False, lambda port, n: open_crowd(port, n, post_head(1 << 20))),
    "head tricklers": (True, lambda port, n: open_crowd(port, n, b"GET /salam HTTP/1.1\r\nX-Uzun: ")),
    "large body tricklers": (True, lambda port, n: send_bodies(port, n, LARGE_ANNOUNCED, LARGE_SENT)),
    "small body tricklers": (True, lambda port, n: send_bodies(port, n, SMALL_ANNOUNCED, SMALL_SENT,
                                                              fillers=8)),
    "head holders": (True, lambda port, n: open_crowd(port, n, post_head(LARGE_ANNOUNCED,
                                                                         LARGE_HEADER))),
    "non-readers of a shared text": (False, lambda port, n: unread(port, n, "/boyuk")),
    "non-readers of a per-request text": (False, lambda port, n: unread(port, n, "/tikili")),
    "non-readers of a file": (False, lambda port, n: unread(port, n, "/s/boyuk.txt")),
    "idle peers": (False, lambda port, n: open_crowd(port, n)),
    "churners": (False, background(churn)),
    "fillers": (False, background(fill)),
    "returning head holders": (False, background(hold_again)),
    "heads of distinct names": (False, lambda port, n: Background(send_names, port, NAMES_RATE)),
}
LARGE_HOLDERS = ("large body tricklers", "non-readers of a per-request text")
TABLE_KINDS = ("silent announcers", "head tricklers", "non-readers of a shared text",
               "non-readers of a file", "idle peers", "churners", "head holders", "fillers",
               "returning head holders", "heads of distinct names")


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
        table = [TABLE_KINDS[(i + 3 * j) % len(TABLE_KINDS)] for j in range(4)]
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


def probe(port, request, pause, from_connected=False):
    """(seconds, reply) of one request sent `pause` seconds after its
    connect, timed from the connect (from when it is made, with
    `from_connected`); the reply is "<reset>" or "<timeout>" when the
    connection ends so."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=ANSWER_WITHIN * 2) as s:
            if from_connected:
                start = time.monotonic()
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
    pub = os.path.join(folder, "pub")
    for sub in ("pub/sw", "out"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    with open(os.path.join(pub, "a.css"), "w") as f:
        f.write("b{x:1}")
    with open(os.path.join(pub, "boyuk.txt"), "wb") as f:
        f.write(b"f" * (8 << 20))
    with open(os.path.join(pub, "sw", "f.txt"), "w") as f:
        f.write("iceride")
    for path in ("gizli.txt", "out/s.txt", "out/f.txt"):
        with open(os.path.join(folder, path), "wb") as f:
            f.write(SECRET)
    for name, target in (("d", "."), ("x.txt", "../gizli.txt"), ("o", "../out"), ("swl", "../out")):
        os.symlink(target, os.path.join(pub, name))
    script = os.path.join(folder, "izdiham.srv")
    with open(script, "w") as f:
        f.write(SCRIPT)
    return script


def run_mix(binary, script, folder, vm, mix, descriptors, tag, seed):
    limits = [(resource.RLIMIT_NOFILE, min(descriptors, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))]
    if SANITIZED:
        limits = [(resource.RLIMIT_NOFILE, min(4096, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))]
    else:
        limits += memory_capped(SMALL_ADDRESS_SPACE_KIB)
    server = serving(binary, script, folder, vm, limits=limits)
    crowd = []
    apart = []
    trickle = Trickle()
    counts = Background.CONTEXT.Array("i", MAZE_COUNTS)
    try:
        # The processes are forked before any thread of this one starts.
        apart.append(Background(walk_mazes, server.port, seed, os.path.join(folder, "pub"), counts))
        for kind, count in mix:
            trickles, opener = KINDS[kind]
            peers = opener(server.port, count)
            if isinstance(peers, Background):
                apart.append(peers)
                continue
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
        for process in apart:
            process.stop()
        status = server.stop_after(crowd)
    outside, served, wrong = counts[:]
    print(f"  {tag}: mazes: {served} inside files served, {outside} outside, {wrong} wrong")
    check(outside == 0 and wrong == 0 and served > 0,
          f"{tag}: mazes gave {outside} outside bodies, {wrong} wrong answers, {served} served")
    check(status == 0 and server.output().endswith("bitdi\n"),
          f"{tag}: exit status {status}, stderr {server.errors()[-300:]!r}")


def limits_of(descriptors, capped=True):
    """The server's caps: `descriptors`, and the address-space cap when
    `capped` (in the sanitizer build, 4,096 descriptors and no other)."""
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    if SANITIZED:
        return [(resource.RLIMIT_NOFILE, min(4096, hard))]
    return [(resource.RLIMIT_NOFILE, min(descriptors, hard))] + (
        memory_capped(SMALL_ADDRESS_SPACE_KIB) if capped else [])


def answered(replies, body, tag, what):
    """Every (seconds, reply) answered 200 with `body` within the time."""
    failures = [f"{reply[:40]!r} after {seconds:.2f} s" for seconds, reply in replies
                if not (reply.startswith(b"HTTP/1.1 200 OK\r\n") and reply.endswith(b"\r\n\r\n" + body))
                or seconds >= ANSWER_WITHIN]
    check(not failures, f"{tag}: {len(failures)} of {len(replies)} {what}: " + "; ".join(failures[:5]))


def stopped(server, tag, crowd=()):
    status = server.stop_after(list(crowd))
    check(status == 0 and server.output().endswith("bitdi\n"),
          f"{tag}: exit status {status}, stderr {server.errors()[-300:]!r}")


CHURNERS = 1100
CHURN_PROBES = 20
# Long enough for the churners to fill the table and churn.
CHURN_SETTLE = 2.5


def case_churning_heads(binary, folder):
    """1,100 churners, more than the table holds: each of 20 clients that
    sends GET /salam 2 ms after its connect is made is answered within 2 s
    (a fresh connection holds nothing and gives way after the churners,
    whose heads have delivered nothing however much of them came)."""
    if descriptors_for_crowds() < CHURNERS + 64:
        skipped("churning heads", f"this process may open fewer than {CHURNERS + 64} sockets")
        return
    script = write_folder(folder)
    for vm in VMS:
        tag = f"churning heads [vm={vm}]"
        server = serving(binary, script, folder, vm, limits=limits_of(1024, capped=False))
        churners = Background(churn, server.port, CHURNERS)
        replies = []
        try:
            time.sleep(CHURN_SETTLE)

            # Timed from the connect made: a connect the kernel's backlog,
            # full of churners, drops is tried again a second later, which
            # no server's order can spare it.
            def client():
                replies.append(probe(server.port, b"GET /salam HTTP/1.1\r\n\r\n", 0.002,
                                     from_connected=True))

            clients = [threading.Thread(target=client) for _ in range(CHURN_PROBES)]
            for t in clients:
                t.start()
                time.sleep(0.05)
            for t in clients:
                t.join(ANSWER_WITHIN * 4)
        finally:
            churners.stop()
            stopped(server, tag)
        answered(replies, b"salam", tag, "clients")
        print(f"  {tag}: slowest {max(seconds for seconds, _ in replies) * 1000:.0f} ms")


SLOW_READERS = 23
FILLERS = 320
FILLER_PROBES = 40


def case_fillers_beside_slow_readers(binary, folder):
    """Under 1,024 descriptors and the cap that makes the ledger about
    98 MiB, 23 clients read a 4 MiB text built for each at 200 KiB/s while
    320 fillers come and go: none of 40 probes (GET /salam, an 11-byte POST)
    is refused (a large head makes a request large, so the fillers cannot
    take the floor, and a small answer the socket takes whole needs no
    room)."""
    if SANITIZED:
        return
    if descriptors_for_crowds() < FILLERS + SLOW_READERS + 64:
        skipped("fillers", "this process may open too few sockets")
        return
    script = write_folder(folder)
    requests = (b"GET /salam HTTP/1.1\r\n\r\n", post_head(11) + b"u" * 11)
    for vm in VMS:
        tag = f"fillers beside slow readers [vm={vm}]"
        server = serving(binary, script, folder, vm, limits=limits_of(1024))
        apart = [Background(read_slowly, server.port, SLOW_READERS),
                 Background(fill, server.port, FILLERS)]
        replies = {request: [] for request in requests}
        try:
            time.sleep(FILLER_SECONDS + SETTLE)
            for k in range(FILLER_PROBES):
                request = requests[k % 2]
                replies[request].append(probe(server.port, request, 0))
                time.sleep(0.05)
        finally:
            for process in apart:
                process.stop()
            stopped(server, tag)
        answered(replies[requests[0]], b"salam", tag, "GET /salam")
        answered(replies[requests[1]], b"11", tag, "11-byte POSTs")


HEAD_HOLDERS = 930
# What the head holders may grow the server by: their headers are 56 MB.
HEAD_HOLDERS_GROWTH_KIB = 80 << 10
BUILDERS = 20
BUILDING_SECONDS = 4
MEMORY_ERRORS = 20


def build_texts(port, count, stopping, go):
    """`count` clients, each fetching the 4 MiB text built for it over and
    over from when `go` is set until `stopping` is."""
    while not go.wait(0.05):
        if stopping.is_set():
            return

    def one():
        while not stopping.is_set():
            probe(port, b"GET /tikili HTTP/1.1\r\n\r\n", 0)

    builders = [threading.Thread(target=one) for _ in range(count)]
    for t in builders:
        t.start()
    for t in builders:
        t.join()


def case_head_holders(binary, folder):
    """Under the cap that makes the ledger about 98 MiB, 930 peers each send
    a head with a 60,000-byte header announcing 16 MiB, then a byte of the
    body every 0.4 s: the server grows by at most 80 MiB for them (their
    parsed heads are in the ledger, their texts let go); then, while 20
    clients fetch a 4 MiB text built for each over and over, at most 20
    handlers meet the memory error and GET /salam is answered within 2 s
    throughout."""
    if descriptors_for_crowds() < HEAD_HOLDERS + BUILDERS + 64:
        skipped("head holders", "this process may open too few sockets")
        return
    script = write_folder(folder)
    for vm in VMS:
        tag = f"head holders [vm={vm}]"
        server = serving(binary, script, folder, vm, limits=limits_of(4096))
        pid = server.process.pid
        before = status_kib(pid, "VmRSS")
        trickle = Trickle()
        # The builders read as fast as they can: in a process of their own
        # (forked before any thread of this one starts), they leave the
        # probes' timing to the server.
        go = Background.CONTEXT.Event()
        builders = Background(build_texts, server.port, BUILDERS, go)
        replies = []
        crowd = []
        try:
            crowd = open_crowd(server.port, HEAD_HOLDERS, post_head(LARGE_ANNOUNCED, LARGE_HEADER))
            trickle.sockets += crowd
            trickle.thread.start()
            time.sleep(SETTLE)
            grown = status_kib(pid, "VmRSS") - before
            print(f"  {tag}: grew by {grown >> 10} MiB")
            # The sanitizers hold memory on purpose.
            check(SANITIZED or grown <= HEAD_HOLDERS_GROWTH_KIB, f"{tag}: grew by {grown} KiB")
            go.set()
            until = time.monotonic() + BUILDING_SECONDS
            while time.monotonic() < until:
                replies.append(probe(server.port, b"GET /salam HTTP/1.1\r\n\r\n", 0))
                time.sleep(0.1)
        finally:
            builders.stop()
            trickle.stop()
            stopped(server, tag, crowd)
        errors = server.errors().count("YaddaşBitdiXətası")
        check(errors <= MEMORY_ERRORS, f"{tag}: {errors} memory errors")
        answered(replies, b"salam", tag, "GET /salam")
        print(f"  {tag}: {len(replies)} probes, slowest "
              f"{max(seconds for seconds, _ in replies) * 1000:.0f} ms, {errors} memory errors")


def listen_queue(port):
    """The queue of the socket listening on `port` (what `ss` shows as its
    Send-Q), or None without `ss`."""
    try:
        out = subprocess.run(["ss", "-ltnH", f"sport = :{port}"], capture_output=True,
                             text=True, timeout=10).stdout.split()
    except (OSError, subprocess.SubprocessError):
        return None
    return int(out[2]) if len(out) > 2 and out[2].isdigit() else None


def kernel_listen_queue():
    try:
        with open("/proc/sys/net/core/somaxconn") as f:
            return int(f.read())
    except (OSError, ValueError):
        return 128


def timed_gets(port, count, every):
    """`count` GET /salam, one sent each `every` seconds from a thread of
    its own, each timed from before its connect (a connect the kernel
    dropped costs its retries)."""
    replies = []

    def one():
        replies.append(probe(port, b"GET /salam HTTP/1.1\r\n\r\n", 0))

    clients = []
    for _ in range(count):
        clients.append(threading.Thread(target=one))
        clients[-1].start()
        time.sleep(every)
    for t in clients:
        t.join(ANSWER_WITHIN * 4)
    return replies


RETURNING = 930
READERS = 20
GETS_EVERY = 0.1
# The long run probes for 13 s, the others for 4 s.
RETURNING_GETS = 130 if LONG else 40
RETURNING_SETTLE = 3


def case_returning_holders(binary, folder):
    """Under the cap that makes the ledger about 98 MiB, 930 head holders
    that connect again at once when closed, beside 20 clients fetching a
    4 MiB text built for each over and over: every GET /salam sent each
    0.1 s is answered 200 within 2 s (from before its connect), no handler
    meets the memory error, and the listening socket queues at least
    min(4096, net.core.somaxconn). The closes the holders saw are printed:
    room made by closing a holder that comes back at once would be made
    again and again."""
    if descriptors_for_crowds() < RETURNING + READERS + 64:
        skipped("returning holders", "this process may open too few sockets")
        return
    script = write_folder(folder)
    for vm in VMS:
        tag = f"returning holders [vm={vm}]"
        server = serving(binary, script, folder, vm, limits=limits_of(4096))
        queue = listen_queue(server.port)
        closes = Background.CONTEXT.Value("l", 0)
        go = Background.CONTEXT.Event()
        go.set()
        apart = [Background(hold_again, server.port, RETURNING, closes),
                 Background(build_texts, server.port, READERS, go)]
        replies = []
        during = peak = 0
        try:
            time.sleep(RETURNING_SETTLE)
            before = closes.value
            replies = timed_gets(server.port, RETURNING_GETS, GETS_EVERY)
            during = closes.value - before
            peak = status_kib(server.process.pid, "VmHWM")
        finally:
            for process in apart:
                process.stop()
            stopped(server, tag)
        errors = server.errors().count("YaddaşBitdiXətası")
        print(f"  {tag}: {len(replies)} GETs, slowest "
              f"{max(seconds for seconds, _ in replies) * 1000:.0f} ms; holders closed "
              f"{closes.value} times ({during} while probed); peak RSS {peak >> 10} MiB; "
              f"listen queue {queue}; {errors} memory errors")
        check(queue is None or queue >= min(4096, kernel_listen_queue()),
              f"{tag}: listen queue {queue}")
        check(errors == 0, f"{tag}: {errors} memory errors")
        answered(replies, b"salam", tag, "GET /salam")


NAMES_GETS = 200 if LONG else 40


def case_heads_of_distinct_names(binary, folder):
    """Heads of 11,367 distinct names each at 0.8 MB/s: every GET /salam
    sent each 0.1 s is answered 200 within 2 s."""
    script = write_folder(folder)
    for vm in VMS:
        tag = f"heads of distinct names [vm={vm}]"
        server = serving(binary, script, folder, vm, limits=limits_of(4096))
        names = Background(send_names, server.port, NAMES_RATE)
        replies = []
        try:
            time.sleep(SETTLE)
            replies = timed_gets(server.port, NAMES_GETS, GETS_EVERY)
        finally:
            names.stop()
            stopped(server, tag)
        print(f"  {tag}: {len(replies)} GETs, slowest "
              f"{max(seconds for seconds, _ in replies) * 1000:.0f} ms")
        answered(replies, b"salam", tag, "GET /salam")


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
                run_mix(binary, script, folder, vm, mix, descriptors, f"mix {number} [vm={vm}]",
                        SEED + number)
            except Failure as e:
                failures.append(str(e))
    if failures:
        raise Failure("\n".join(failures))


if __name__ == "__main__":
    sys.exit(main(cases_of(globals()), prefix="sirav-veb-izdiham-"))
