#!/usr/bin/env python3
"""What each part of a request costs the web server against its size: one
GET whose head holds N distinct header names beside the same head with one
name N times, and query strings, cookies, form bodies, JSON bodies and
route paths of growing size. Each request is sent whole to a live server
on 127.0.0.1 and timed from its send to the end of its answer, best of
`ROUNDS`; the handler reads the part (every header, every parameter, the
cookie, the form, the JSON body), so what grows faster than its input
shows as a ratio far above the ratio of the sizes.

    veb_sorgu_hissesi.py BINARY [VM]      (VM: 0 for the tree walker)
"""

import json
import os
import socket
import subprocess
import sys
import tempfile
import time

ROUNDS = 5

SCRIPT = """dəyişən app = veb.Server()
app.al("/salam", s => "salam")
app.al("/basliq", s => s.başlıqlar().uzunluq())
app.al("/sorgu", s => s.sorğuParametrHamısı().uzunluq())
app.al("/kuki", s => s.kuki("son", "yox"))
app.göndər("/form", s => s.form().uzunluq())
app.göndər("/json", s => s.json().uzunluq())
app.al("/m/:a-:b", s => s.parametr("a"))
app.al("/w/*/x/*", s => "w")
app.dinlə()
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(port):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"nothing listens on {port}")


def timed(port, request):
    """Seconds from the send of the whole request to the end of its answer,
    and the answer's first line."""
    with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, len(request) + 65536)
        start = time.perf_counter()
        s.sendall(request)
        chunks = []
        while chunk := s.recv(65536):
            chunks.append(chunk)
        seconds = time.perf_counter() - start
    reply = b"".join(chunks)
    return seconds, reply.split(b"\r\n", 1)[0]


def best(port, request):
    results = [timed(port, request) for _ in range(ROUNDS)]
    status = results[0][1]
    if not status.startswith(b"HTTP/1.1 200"):
        sys.exit(f"{request[:60]!r}: {status!r}")
    return min(seconds for seconds, _ in results)


# The characters of a header name that lower-casing leaves apart: the
# shortest names first, so that the most of them fit under the head limit.
NAME_CHARS = b"abcdefghijklmnopqrstuvwxyz0123456789!#$%&'*+-.^_`|~"


def short_names():
    for a in NAME_CHARS:
        yield bytes([a])
    for a in NAME_CHARS:
        for b in NAME_CHARS:
            yield bytes([a, b])
    for a in NAME_CHARS:
        for b in NAME_CHARS:
            for c in NAME_CHARS:
                yield bytes([a, b, c])


def distinct_names(count):
    names = short_names()
    return b"".join(next(names) + b":\r\n" for _ in range(count))


def repeated_name(count):
    return b"zz:\r\n" * count


def get(path, headers=b""):
    return b"GET " + path + b" HTTP/1.1\r\n" + headers + b"\r\n"


def post(path, body):
    return b"POST " + path + b" HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % len(body) + body


# (name, sizes, request of a size): each request the handler reads whole.
CASES = (
    ("head: distinct names", (2000, 5000, 11367), lambda n: get(b"/salam", distinct_names(n))),
    ("head: one name repeated", (2000, 5000, 11367), lambda n: get(b"/salam", repeated_name(n))),
    ("query parameters", (1000, 3000, 6000),
     lambda n: get(b"/sorgu?" + b"&".join(b"p%d=%d" % (k, k) for k in range(n)))),
    ("cookies", (1000, 3000, 6000),
     lambda n: get(b"/kuki", b"Cookie: " + b"; ".join(b"c%d=%d" % (k, k) for k in range(n))
                   + b"; son=1\r\n")),
    ("form fields", (20000, 80000, 160000),
     lambda n: post(b"/form", b"&".join(b"f%d=%d" % (k, k) for k in range(n)))),
    ("JSON members", (20000, 80000, 160000),
     lambda n: post(b"/json", json.dumps({f"k{k}": k for k in range(n)}).encode())),
    ("route a-b, no dash", (1000, 8000, 60000), lambda n: get(b"/m/" + b"a" * n + b"-b")),
    ("route */x/*", (1000, 8000, 60000), lambda n: get(b"/w/" + b"x/" * (n // 2) + b"y")),
)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = sys.argv[1]
    vm = sys.argv[2] if len(sys.argv) > 2 else "1"
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "hisse.srv")
        with open(script, "w") as f:
            f.write(SCRIPT)
        port = free_port()
        env = dict(os.environ, PORT=str(port), SIRAV_VM=vm)
        server = subprocess.Popen([binary, "işlət", script], env=env, stdout=subprocess.DEVNULL)
        try:
            wait_for(port)
            empty = best(port, get(b"/salam"))
            print(f"SIRAV_VM={vm}; an empty GET: {empty * 1000:.2f} ms")
            for name, sizes, request_of in CASES:
                figures = []
                for size in sizes:
                    request = request_of(size)
                    seconds = best(port, request)
                    figures.append(f"{size}: {seconds * 1000:.2f} ms ({len(request)} bytes)")
                print(f"  {name}: " + ", ".join(figures))
        finally:
            server.kill()
            server.wait()


if __name__ == "__main__":
    main()
