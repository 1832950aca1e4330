#!/usr/bin/env python3
"""A şəbəkə foreground server beside Python's socketserver.

Both servers read a request to its blank line and answer "HTTP/1.1 200 OK"
with "Content-Length: 2", "Connection: close" and "ok", one connection at
a time. One client process makes 5,000 connections in a row (connect, send
the request, read to the close) against each and reports connections per
second, best of three.

    sebeke.py BINARY
"""

import os
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

# The answering script is the one the live tests run under ab and wrk.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "modullar"))
from sebeke_canli import HTTP_SERVER  # noqa: E402

CONNECTIONS = 5_000
REQUEST = b"GET / HTTP/1.1\r\nHost: x\r\n\r\n"
ANSWER = b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        while True:
            line = self.rfile.readline()
            if line in (b"", b"\r\n", b"\n"):
                break
        self.wfile.write(ANSWER)


def connections_per_second(port):
    best = 0.0
    for _ in range(3):
        start = time.perf_counter()
        for _ in range(CONNECTIONS):
            with socket.create_connection(("127.0.0.1", port)) as c:
                c.sendall(REQUEST)
                while c.recv(4096):
                    pass
        best = max(best, CONNECTIONS / (time.perf_counter() - start))
    return best


def main():
    binary = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="sirav-bench-") as folder:
        path = os.path.join(folder, "s.srv")
        with open(path, "w", encoding="utf-8") as f:
            f.write(HTTP_SERVER)
        p = subprocess.Popen([binary, "işlət", path], stdout=subprocess.PIPE)
        try:
            sirav = connections_per_second(int(p.stdout.readline()))
        finally:
            p.kill()
            p.wait()
    server = socketserver.TCPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        python = connections_per_second(server.server_address[1])
    finally:
        server.shutdown()
        server.server_close()
    print(f"sirav-rs şəbəkə server: {sirav:,.0f} connections/s")
    print(f"python3 socketserver:   {python:,.0f} connections/s")


if __name__ == "__main__":
    main()
