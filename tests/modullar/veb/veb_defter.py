#!/usr/bin/env python3
"""The web server's one ledger of the bytes it holds, live on 127.0.0.1 with
hostile local peers: a shared answer that many peers do not read counts
once; large answers that peers do not read (a static file, a text built for
each request) cannot grow the process past the ledger's limit; bytes that came
while a long handler ran count before any deadline; a small body gets in
beside large uploads that hold the ledger and trickle. Beside the attacks,
concurrent readers of a large file and of a large shared text get every
byte. Each case runs on both engines; while each attack runs, an ordinary
GET must be answered within 2 s (veb_yuk.py's `under_attack`).

    veb_defter.py --binary PATH [CASE...]
"""

import os
import select
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from veb_server import (VMS, Failure, check, main, cases_of, served, serving, status_kib,  # noqa: E402
                        timed_request)
from veb_yuk import (ANSWER_WITHIN, CROWD_SECONDS, ETHERNET_SEGMENT, SANITIZED,  # noqa: E402
                     SMALL_ADDRESS_SPACE_KIB, descriptors_for_crowds, memory_capped, open_crowd,
                     skipped, under_attack, upload_request)

LARGE = 8 << 20

SCRIPT = served("""dəyişən böyük = fayl.oxu("pub/boyuk.txt")
app.al("/salam", s => "salam")
app.al("/boyuk", s => böyük)
app.al("/tikili", s => böyük + ".")
app.al("/fayl", s => veb.fayl("pub/boyuk.txt"))
app.göndər("/yukle", s => s.gövdəBayt().uzunluq())
funksiya yavaş(s)
  vaxt.gözlə(11000)
  qaytar "oyandı"
son
app.al("/gozle", yavaş)
""", static=True)


def large_text():
    """8 MiB of numbered lines: a byte out of place shows."""
    lines = b"".join(b"%07d\n" % i for i in range(LARGE // 8 + 1))
    return lines[:LARGE]


def write_large_file(folder):
    os.makedirs(os.path.join(folder, "pub"), exist_ok=True)
    with open(os.path.join(folder, "pub", "boyuk.txt"), "wb") as f:
        f.write(large_text())


def ledger_attack(binary, folder, name, attack, limits=(), after=None, stop=None, vms=VMS):
    write_large_file(folder)
    under_attack(binary, folder, name, attack, limits=limits, after=after, source=SCRIPT,
                 stop=stop, vms=vms)


def on_both_engines_at_once(binary, folder, run):
    """Runs `run(binary, subfolder, vms)` for each engine at the same time,
    each in a folder of its own: for a case that mostly waits."""
    failures = []

    def one(vm):
        try:
            run(binary, os.path.join(folder, f"vm{vm}"), (vm,))
        except Exception as e:  # noqa: BLE001 (reported below, with its engine)
            failures.append(e)

    runners = [threading.Thread(target=one, args=(vm,)) for vm in VMS]
    for t in runners:
        t.start()
    for t in runners:
        t.join()
    if failures:
        raise Failure("; ".join(str(e) for e in failures))


def unread_gets(port, path, count):
    """`count` peers that ask for `path` and never read: a small receive
    buffer and Ethernet's segment keep what the kernel queues for each small."""
    return open_crowd(port, count, f"GET {path} HTTP/1.1\r\n\r\n".encode(), receive_buffer=4096,
                      segment=ETHERNET_SEGMENT)


def small_uploads_served(port, tag, count=1):
    for _ in range(count):
        seconds, reply = timed_request(port, upload_request(11))
        check(reply.startswith(b"HTTP/1.1 200 OK\r\n") and reply.endswith(b"\r\n\r\n11"),
              f"{tag}: an upload of 11 bytes {reply[:200]!r}")
        check(seconds < ANSWER_WITHIN, f"{tag}: an upload of 11 bytes answered after {seconds:.2f} s")


class Renewed:
    """A crowd of peers that ask for the shared 8 MiB text and never read,
    all closed and opened anew every 0.8 s (so that none stalls for a
    second), until stopped."""

    def __init__(self, count):
        self.count = count
        self.sockets = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.thread = None

    def start(self, port):
        self.stopping.clear()
        self.renew(port)
        self.thread = threading.Thread(target=self.run, args=(port,))
        self.thread.start()
        return []

    def renew(self, port):
        fresh = unread_gets(port, "/boyuk", self.count)
        with self.lock:
            old, self.sockets = self.sockets, fresh
        for s in old:
            s.close()

    def run(self, port):
        while not self.stopping.wait(0.8):
            try:
                self.renew(port)
            except OSError:
                pass

    def stop(self):
        self.stopping.set()
        if self.thread:
            self.thread.join(CROWD_SECONDS)
        with self.lock:
            old, self.sockets = self.sockets, []
        for s in old:
            s.close()


def case_shared_answer_counts_once(binary, folder):
    """40 peers ask for one shared 8 MiB text and never read, renewed every
    0.8 s: the text is held once, so small uploads and an 8 MiB one find
    room."""
    crowd = Renewed(40)

    def uploads_served(port, tag):
        time.sleep(2)  # a few renewals
        small_uploads_served(port, tag, 5)
        _, reply = timed_request(port, upload_request(LARGE))
        check(reply.startswith(b"HTTP/1.1 200 OK\r\n") and reply.endswith(b"\r\n\r\n%d" % LARGE),
              f"{tag}: an upload of 8 MiB {reply[:200]!r}")

    ledger_attack(binary, folder, "shared answer", crowd.start, after=uploads_served,
                  stop=crowd.stop)


def server_pid(folder):
    """The pid of the server that runs in `folder` (its working directory)."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/cwd") == os.path.realpath(folder):
                    return int(entry)
            except OSError:
                pass
    raise Failure(f"no server runs in {folder}")


PEAK_RSS_KIB = 400 << 10


def case_unread_large_answers(binary, folder):
    """300 peers that never read an 8 MiB static file and 300 that never
    read an 8 MiB text built for each of them (a copy of the shared one and
    a byte): the file is sent from the file, the texts are held within the
    ledger, and the server's peak RSS stays under 400 MiB."""
    if descriptors_for_crowds() < 700:
        skipped("unread large answers", "this process may open fewer than 700 sockets")
        return
    # The sanitizers make each answer slow to build and the peak RSS
    # meaningless: a smaller crowd checks the same paths there.
    count = 100 if SANITIZED else 300

    def attack(port):
        crowd = unread_gets(port, "/s/boyuk.txt", count) + unread_gets(port, "/tikili", count)
        # Each text is built by a handler, one after another: the GET is
        # timed once every peer's answer has begun (or been refused), so it
        # measures the answers held, not the handlers' queue.
        answers = select.poll()
        waiting = {s.fileno() for s in crowd}
        for fd in waiting:
            answers.register(fd, select.POLLIN)
        deadline = time.monotonic() + CROWD_SECONDS * 3
        while waiting and time.monotonic() < deadline:
            for fd, _ in answers.poll(500):
                answers.unregister(fd)
                waiting.discard(fd)
        check(not waiting, f"{len(waiting)} peers got no answer")
        return crowd

    def peak_within_bound(port, tag):
        # The sanitizers' shadow and quarantine hold memory on purpose.
        if SANITIZED:
            return
        peak = status_kib(server_pid(folder), "VmHWM")
        check(peak <= PEAK_RSS_KIB, f"{tag}: peak RSS {peak} KiB")

    ledger_attack(binary, folder, "unread large answers", attack, after=peak_within_bound)


def case_bytes_waiting_after_a_handler(binary, folder):
    """400 peers send a byte of their bodies every 2 s while a handler holds
    the loop for 11 s: the bytes waiting in their sockets count as progress
    before any is closed for silence, so none is. Both engines are served
    at once."""
    peers = 400
    if descriptors_for_crowds() < 2 * peers + 64:
        skipped("bytes waiting after a handler", f"this process may open fewer than {2 * peers} sockets")
        return
    on_both_engines_at_once(binary, folder, lambda b, f, vms: trickle_through_a_handler(b, f, vms, peers))


def trickle_through_a_handler(binary, folder, vms, peers):
    closed = {}

    def attack(port):
        crowd = open_crowd(port, peers, b"POST /yukle HTTP/1.1\r\nContent-Length: 100\r\n\r\nx")
        waited = {}

        sleeper = threading.Thread(target=read_all,
                                   args=(port, b"GET /gozle HTTP/1.1\r\n\r\n", waited, "reply"))
        sleeper.start()
        lost = set()
        # Bytes every 2 s through the handler, and two rounds after it.
        after_rounds = 0
        deadline = time.monotonic() + 30
        while after_rounds < 2 and time.monotonic() < deadline:
            time.sleep(2)
            for s in crowd:
                try:
                    s.send(b"x")
                except OSError:
                    lost.add(s.fileno())
            if not sleeper.is_alive():
                after_rounds += 1
        sleeper.join(CROWD_SECONDS)
        check(waited.get("reply", b"").endswith("oyandı".encode()),
              f"the handler's answer {waited.get('reply', b'')[:200]!r}")
        time.sleep(0.5)
        # An answer or a close would make the socket readable.
        answers = select.poll()
        for s in crowd:
            answers.register(s, select.POLLIN)
        lost.update(fd for fd, _ in answers.poll(0))
        closed["count"] = len(lost)
        return crowd

    def none_closed(port, tag):
        check(closed["count"] == 0, f"{tag}: {closed['count']} of {peers} trickling peers closed")

    ledger_attack(binary, folder, "bytes waiting after a handler", attack, after=none_closed,
                  vms=vms)


# Large uploads that hold the ledger: six peers send 9 MiB of a 16 MiB body
# and a filler 1.1 MB of another, then each trickles a byte every 0.9 s.
HOLDERS = 6
HOLDER_SENT = 9 << 20
FILLER_SENT = 1_100_000
ANNOUNCED = 16 << 20


def case_small_body_beside_large_holders(binary, folder):
    """Under a cap that makes the ledger about 98 MiB, large uploads that
    hold nearly all of it and keep moving cannot keep an 11-byte upload out:
    a floor of the ledger is for small bodies."""
    if SANITIZED:
        return
    trickling = threading.Event()
    threads = []

    def attack(port):
        crowd = []
        head = b"POST /yukle HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % ANNOUNCED
        for sent in [HOLDER_SENT] * HOLDERS + [FILLER_SENT]:
            s = socket.create_connection(("127.0.0.1", port), timeout=CROWD_SECONDS)
            crowd.append(s)
            s.sendall(head + b"u" * sent)
            time.sleep(0.1)
        trickling.clear()

        def trickle():
            while not trickling.wait(0.9):
                for s in crowd:
                    try:
                        s.send(b"u")
                    except OSError:
                        pass

        threads.append(threading.Thread(target=trickle))
        threads[-1].start()
        time.sleep(1.5)
        return crowd

    def stop():
        trickling.set()
        for t in threads:
            t.join(CROWD_SECONDS)
        threads.clear()

    ledger_attack(binary, folder, "small body beside large holders", attack,
                  limits=memory_capped(SMALL_ADDRESS_SPACE_KIB), after=small_uploads_served,
                  stop=stop)


def read_all(port, request, into, key, timeout=CROWD_SECONDS * 3):
    """The whole reply to `request`, into `into[key]` (a failure's text
    instead when the client fails)."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(request)
            chunks = []
            while chunk := s.recv(1 << 20):
                chunks.append(chunk)
        into[key] = b"".join(chunks)
    except OSError as e:
        into[key] = repr(e).encode()


READERS = 50


def case_concurrent_readers_get_every_byte(binary, folder):
    """50 concurrent readers each of the 8 MiB static file and of the same
    text shared by a handler, and 10 of the file through `veb.fayl`, get
    every byte; HEAD of the static file gets its length and no body."""
    write_large_file(folder)
    expected = large_text()
    script = os.path.join(folder, "defter.srv")
    with open(script, "w") as f:
        f.write(SCRIPT)
    for vm in VMS:
        tag = f"concurrent readers [vm={vm}]"
        server = serving(binary, script, folder, vm)
        try:
            for path, count in (("/s/boyuk.txt", READERS), ("/boyuk", READERS), ("/fayl", 10)):
                replies = {}
                request = f"GET {path} HTTP/1.1\r\n\r\n".encode()
                readers = [threading.Thread(target=read_all, args=(server.port, request, replies, i))
                           for i in range(count)]
                for t in readers:
                    t.start()
                for t in readers:
                    t.join(CROWD_SECONDS * 3)
                for i, reply in sorted(replies.items()):
                    head, _, body = reply.partition(b"\r\n\r\n")
                    check(head.startswith(b"HTTP/1.1 200 OK\r\n") and
                          b"\r\nContent-Length: %d\r\n" % LARGE in head + b"\r\n" and
                          body == expected,
                          f"{tag}: reader {i} of {path}: {head[:200]!r}, {len(body)} bytes")
                check(len(replies) == count, f"{tag}: {len(replies)} replies of {path}")
            _, reply = timed_request(server.port, b"HEAD /s/boyuk.txt HTTP/1.1\r\n\r\n")
            head, _, body = reply.partition(b"\r\n\r\n")
            check(b"\r\nContent-Length: %d\r\n" % LARGE in head + b"\r\n" and body == b"",
                  f"{tag}: HEAD {reply[:300]!r}")
        finally:
            status = server.stop_after([])
        check(status == 0 and server.output().endswith("bitdi\n"),
              f"{tag}: exit status {status}, stderr {server.errors()[-300:]!r}")


if __name__ == "__main__":
    sys.exit(main(cases_of(globals()), prefix="sirav-veb-defter-"))
