#!/usr/bin/env python3
"""The web server beside Python's http.server: both answer GET "/salam"
with the 5 bytes "salam" and close the connection; `wrk -t1 -c1 -d10s`
measures each in turn on 127.0.0.1 and the requests per second are printed
with their ratio.

    veb_server.py BINARY [SECONDS]
"""

import os
import re
import socket
import subprocess
import sys
import tempfile
import time

SCRIPT = 'dəyişən app = veb.Server()\napp.al("/salam", s => "salam")\napp.dinlə()\n'

PYTHON_SERVER = r'''
import http.server, sys

class Salam(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", "5")
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(b"salam")

    def log_message(self, *args):
        pass

http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Salam).serve_forever()
'''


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


def requests_per_second(port, seconds):
    out = subprocess.run(["wrk", "-t1", "-c1", f"-d{seconds}s", f"http://127.0.0.1:{port}/salam"],
                         capture_output=True, text=True, check=True).stdout
    if "Non-2xx" in out:
        sys.exit("wrk saw answers that are not 2xx:\n" + out)
    return float(re.search(r"Requests/sec:\s+([0-9.]+)", out).group(1))


def measure(command, port, seconds, env=None):
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        wait_for(port)
        return requests_per_second(port, seconds)
    finally:
        process.kill()
        process.wait()


def main():
    binary = os.path.abspath(sys.argv[1])
    seconds = sys.argv[2] if len(sys.argv) > 2 else "10"
    with tempfile.TemporaryDirectory(prefix="sirav-bench-") as folder:
        script = os.path.join(folder, "salam.srv")
        with open(script, "w") as f:
            f.write(SCRIPT)
        port = free_port()
        sirav = measure([binary, "işlət", script], port, seconds, dict(os.environ, PORT=str(port)))
        port = free_port()
        python = measure([sys.executable, "-c", PYTHON_SERVER, str(port)], port, seconds)
    print(f"sirav-rs      {sirav:10.0f} requests/s")
    print(f"http.server   {python:10.0f} requests/s")
    print(f"ratio         {sirav / python:10.1f}x")


if __name__ == "__main__":
    main()
