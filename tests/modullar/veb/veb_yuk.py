#!/usr/bin/env python3
"""The web server under hostile local peers on 127.0.0.1: crowds of cheap
connections that would hold every place of the server (bodies trickled
into a full table, idle connections past the table, peers that never read
their answer filling the table, idle connections under small descriptor
caps), crowds that would hold its memory (large uploads left one byte
short, large answers never read, bodies announced and never sent), a
burst of connections during an honest upload, and a FIFO swapped in for a
file the server sends. While each attack runs, an
ordinary GET must be answered within 2 seconds, on both engines, and what
the attack aims at (a small upload, a static file, the honest upload)
must get its answer.

Each case starts the script on a free port (a cap it needs is set in the
child only), opens its crowd, times the GET, then closes every socket it
opened and stops the server through "/dur" (a server that does not end in
time is killed and fails the case). The crowds are scaled to the
descriptors this process may open; a case whose crowd must pass the
server's table is skipped, with a line saying so, when they are too few.
The capped cases are skipped in the sanitizer build: its shadow memory
needs more than the address-space cap, and its pointer checks open a
pipe, which fails once the descriptor cap is spent (and is then reported
as a bad pointer).

    veb_yuk.py --binary PATH [CASE...]
"""

import os
import resource
import select
import selectors
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from veb_server import (VMS, Failure, check, main, cases_of, served, serving, timed_get,  # noqa: E402
                        timed_request)

# The server's own bounds (README, Limits).
MAX_CONNECTIONS = 1024
# A crowd that passes the table by a few.
PAST_THE_TABLE = MAX_CONNECTIONS + 6
ANSWER_WITHIN = 2.0
# How long opening one crowd may take; a server that stopped accepting
# leaves the rest of the crowd unopened and the GET unanswered.
CROWD_SECONDS = 10

# The cap of the memory cases, in KiB (ulimit -v): the server's ledger is
# then its default 256 MiB.
ADDRESS_SPACE_KIB = 2_000_000
UPLOAD = 16 << 20
SANITIZED = bool(os.environ.get("SIRAV_TEST_SANITIZED"))

SCRIPT = served("""dəyişən böyük = "a" * 8388608
app.al("/salam", s => "salam")
app.al("/boyuk", s => böyük)
app.göndər("/yukle", s => s.gövdəBayt().uzunluq())
""", static=True)


def descriptors_for_crowds():
    """Raises this process's descriptor limit as far as allowed; the most
    sockets a crowd may then use."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = hard if hard != resource.RLIM_INFINITY else 65536
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(wanted, 65536)), hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0] - 64


def skipped(name, why):
    print(f"skip {name}: {why}")


def open_crowd(port, count, first_bytes=b"", receive_buffer=0, segment=0):
    """`count` connections (with that receive buffer and that largest
    segment, when given), each sending `first_bytes` once connected, at most 64 connecting at a time
    (a connection whose first packet the kernel drops waits a second for
    its retry without holding up the rest). Whatever has not connected when the crowd's time is up stays
    as it is: a server that stopped accepting shows in the GET after."""
    crowd = []
    connecting = selectors.DefaultSelector()
    deadline = time.monotonic() + CROWD_SECONDS
    while time.monotonic() < deadline:
        while len(crowd) < count and len(connecting.get_map()) < 64:
            s = socket.socket()
            if receive_buffer:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
            if segment:
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, segment)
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


def under_attack(binary, folder, name, attack, limits=(), after=None, source=SCRIPT, stop=None,
                 vms=VMS):
    """For each engine of `vms`: serves `source` (which has /salam and /dur), runs
    `attack(port)` (which gives the sockets it opened), checks that a GET of
    /salam comes back within the time, runs `after(port, tag)`, then calls
    `stop()` (to end what the attack left running), closes everything and
    stops the server."""
    os.makedirs(os.path.join(folder, "pub"), exist_ok=True)
    with open(os.path.join(folder, "pub", "a.css"), "w") as f:
        f.write("b{x:1}")
    script = os.path.join(folder, "yuk.srv")
    with open(script, "w") as f:
        f.write(source)
    for vm in vms:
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
            if stop:
                stop()
            status = server.stop_after(crowd)
        check(status == 0 and server.output().endswith("bitdi\n"),
              f"{tag}: exit status {status}, stderr {server.errors()[-300:]!r}")


def case_trickled_bodies(binary, folder):
    """A full table of peers that announce a body and send a byte of it
    (more would come every 10 s): the GET takes the place of the slowest."""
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
    then hold. The ledger holds about 16 of them at a time; the others are
    answered 503 with Retry-After, or closed to make room for faster ones.
    A later upload of 1 MiB, sent whole once they have stopped, takes the
    room of one of them, and the server keeps serving."""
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
        # The server may still be reading what the crowd's sockets hold,
        # and a body still coming faster keeps its room (this upload is then
        # refused or closed): it is tried again each second until the
        # crowd has stopped.
        reply = b""
        deadline = time.monotonic() + CROWD_SECONDS
        while not reply.startswith(b"HTTP/1.1 200 OK\r\n") and time.monotonic() < deadline:
            time.sleep(1)
            try:
                _, reply = timed_request(port, upload_request(1 << 20))
            except ConnectionResetError:
                reply = b"<reset>"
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


# Body lengths announced by silent peers, the largest first, and how many
# peers announce each at most (twice what the default ledger would have
# held of the largest, were announced lengths counted).
ANNOUNCED = (16 << 20, 4 << 20, 1 << 20, 256 << 10, 64 << 10, 16 << 10, 1 << 10)
ANNOUNCERS_PER_LENGTH = 32
ANNOUNCERS_PER_BATCH = 16
# A cap under which the ledger is about 98 MiB, in KiB (ulimit -v).
SMALL_ADDRESS_SPACE_KIB = 400_000


def announce_silently(port):
    """Peers that send only a head announcing a body, then nothing: each
    length in turn until a peer is refused (an answer comes at once) or
    the length's peers are all held."""
    crowd = []
    for length in ANNOUNCED:
        head = b"POST /yukle HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % length
        for _ in range(ANNOUNCERS_PER_LENGTH // ANNOUNCERS_PER_BATCH):
            batch = []
            for _ in range(ANNOUNCERS_PER_BATCH):
                s = socket.create_connection(("127.0.0.1", port), timeout=CROWD_SECONDS)
                crowd.append(s)
                batch.append(s)
                s.sendall(head)
            answers = select.poll()
            for s in batch:
                answers.register(s, select.POLLIN)
            if answers.poll(50):
                break
    return crowd


def case_announced_bodies(binary, folder):
    """Silent peers announcing bodies hold nothing of the ledger: an
    upload of 11 bytes is answered within the time, with the default ledger
    and under a cap that makes it a quarter as large."""

    def small_upload_served(port, tag):
        seconds, reply = timed_request(port, upload_request(11))
        check(reply.startswith(b"HTTP/1.1 200 OK\r\n") and reply.endswith(b"\r\n\r\n11"),
              f"{tag}: an upload of 11 bytes {reply[:200]!r}")
        check(seconds < ANSWER_WITHIN, f"{tag}: an upload of 11 bytes answered after {seconds:.2f} s")

    under_attack(binary, folder, "announced bodies", announce_silently, after=small_upload_served)
    if not SANITIZED:
        under_attack(binary, folder, f"announced bodies, {SMALL_ADDRESS_SPACE_KIB} KiB",
                     announce_silently, limits=memory_capped(SMALL_ADDRESS_SPACE_KIB),
                     after=small_upload_served)


def descriptors_past_the_table(name, needed=PAST_THE_TABLE):
    """The server's descriptor cap for a crowd past its table, or None
    (with the skip said) when this process cannot open that crowd."""
    if descriptors_for_crowds() < needed:
        skipped(name, f"this process may open fewer than {needed} sockets")
        return None
    return [(resource.RLIMIT_NOFILE, min(resource.getrlimit(resource.RLIMIT_NOFILE)[1], 4096))]


# The largest segment of an Ethernet peer. Over loopback's 64 KiB segments
# the kernel would queue over a megabyte of each unread answer, well over
# a gigabyte for a crowd past the table.
ETHERNET_SEGMENT = 1460


def case_writers_fill_the_table(binary, folder):
    """More peers than the table holds each ask for the 8 MiB answer with a
    small receive buffer and never read it: the table fills with writers,
    and the one whose peer has taken nothing for longest makes room."""
    limits = descriptors_past_the_table("writers fill the table")
    if limits:
        under_attack(binary, folder, "writers fill the table",
                     lambda port: open_crowd(port, PAST_THE_TABLE, b"GET /boyuk HTTP/1.1\r\n\r\n",
                                             receive_buffer=4096, segment=ETHERNET_SEGMENT),
                     limits=limits)


# The honest upload: 8 MiB at about 2 MiB/s, with a burst of idle
# connections past the table a second into it.
HONEST_LENGTH = 8 << 20
HONEST_RATE = 2 << 20
HONEST_PIECE = 64 << 10


def case_upload_through_a_burst(binary, folder):
    """A burst of idle connections past the table during an honest upload:
    the idle ones make room for each other, and the upload, moving far
    faster than its deadline assumes, completes with its answer."""
    limits = descriptors_past_the_table("upload through a burst", PAST_THE_TABLE + 1)
    if not limits:
        return
    upload = {}

    def send_slowly(port):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=CROWD_SECONDS) as s:
                s.sendall(b"POST /yukle HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % HONEST_LENGTH)
                start = time.monotonic()
                sent = 0
                while sent < HONEST_LENGTH:
                    due = min(HONEST_LENGTH, int((time.monotonic() - start) * HONEST_RATE))
                    if sent + HONEST_PIECE > due and due < HONEST_LENGTH:
                        time.sleep(0.01)
                        continue
                    piece = min(HONEST_PIECE, HONEST_LENGTH - sent)
                    s.sendall(b"u" * piece)
                    sent += piece
                chunks = []
                while chunk := s.recv(65536):
                    chunks.append(chunk)
                upload["reply"] = b"".join(chunks)
        except OSError as e:
            upload["error"] = repr(e)

    def attack(port):
        upload.clear()
        upload["sender"] = threading.Thread(target=send_slowly, args=(port,))
        upload["sender"].start()
        time.sleep(1)
        return open_crowd(port, PAST_THE_TABLE)

    def upload_answered(port, tag):
        upload["sender"].join(CROWD_SECONDS)
        reply = upload.get("reply", b"")
        check(reply.startswith(b"HTTP/1.1 200 OK\r\n") and reply.endswith(b"\r\n\r\n8388608"),
              f"{tag}: the honest upload {upload.get('error')} {reply[:200]!r}")

    try:
        under_attack(binary, folder, "upload through a burst", attack, limits=limits,
                     after=upload_answered)
    finally:
        if "sender" in upload:
            upload["sender"].join(CROWD_SECONDS)


FIFO_SCRIPT = served("""app.al("/salam", s => "salam")
app.al("/fayl", s => veb.fayl("pub/x.txt"))
app.al("/endir", s => veb.yüklə("pub/x.txt"))
""", static=True)
FIFO_SECONDS = 2.0


def case_fifo_swapped_in(binary, folder):
    """pub/x.txt turns from a file into a FIFO and back as fast as renames
    go, while clients ask for it as a static file, through `veb.fayl` and
    through `veb.yüklə`: an open that meets the FIFO does not wait for a
    writer, so each answer is the file or a refusal, and GET /salam keeps
    being answered within 2 s."""
    pub = os.path.join(folder, "pub")
    os.makedirs(pub, exist_ok=True)
    with open(os.path.join(pub, "x.reg"), "w") as f:
        f.write("dosye")
    os.mkfifo(os.path.join(pub, "x.fifo"))
    target = os.path.join(pub, "x.txt")
    os.link(os.path.join(pub, "x.reg"), target)
    stopping = threading.Event()

    def swap():
        while not stopping.is_set():
            for master in ("x.fifo", "x.reg"):
                os.link(os.path.join(pub, master), os.path.join(pub, "x.new"))
                os.rename(os.path.join(pub, "x.new"), target)

    replies = {}

    def ask(port, path):
        refused = answered = 0
        deadline = time.monotonic() + FIFO_SECONDS
        while time.monotonic() < deadline:
            try:
                _, reply = timed_get(port, path)
            except OSError as e:
                replies[path] = repr(e)
                return
            if reply.startswith(b"HTTP/1.1 200 OK\r\n") and reply.endswith(b"\r\n\r\ndosye"):
                answered += 1
            elif reply.startswith(b"HTTP/1.1 404 ") or reply.startswith(b"HTTP/1.1 500 "):
                refused += 1
            else:
                replies[path] = repr(reply[:200])
                return
        replies[path] = (answered, refused)

    def attack(port):
        stopping.clear()
        swapper = threading.Thread(target=swap)
        swapper.start()
        askers = [threading.Thread(target=ask, args=(port, path))
                  for path in ("/s/x.txt", "/fayl", "/endir")]
        for t in askers:
            t.start()
        try:
            # GET /salam throughout, each within the time.
            deadline = time.monotonic() + FIFO_SECONDS
            while time.monotonic() < deadline:
                seconds, reply = timed_get(port, "/salam")
                check(reply.endswith(b"\r\n\r\nsalam") and seconds < ANSWER_WITHIN,
                      f"GET /salam beside the FIFO: {reply[:80]!r} after {seconds:.2f} s")
                time.sleep(0.05)
        finally:
            for t in askers:
                t.join(CROWD_SECONDS)
            stopping.set()
            swapper.join(CROWD_SECONDS)
        check(len(replies) == 3 and all(isinstance(r, tuple) for r in replies.values()),
              f"the file, answered and refused: {replies}")
        return []

    under_attack(binary, folder, "FIFO swapped in", attack, source=FIFO_SCRIPT)


if __name__ == "__main__":
    sys.exit(main(cases_of(globals()), prefix="sirav-veb-yuk-"))
