#!/usr/bin/env python3
"""The http module beside Python's urllib.request, and its memory.

A local HTTP/1.1 server (Python's http.server in its own process, on
127.0.0.1) answers every request. Timed, best of three: 1,000 sequential
`gözlə http.al` of a small answer against 1,000 `urllib.request.urlopen`
reads (a sirav-rs figure is the script's wall time minus the same script
stopping before the loop). Memory: the peak RSS of a script downloading
100 MiB with `http.faylYüklə` beside one making a single small request,
and VmRSS after a first and a second 1,000 requests.

    http_klient.py BINARY
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.request

from json_fayl import best_of, sirav_time

REQUESTS = 1000
BIG = 100 * 1024 * 1024

SERVER = r"""
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_GET(self):
        if self.path == "/boyuk":
            self.send_response(200); self.send_header("Content-Length", str(%d)); self.end_headers()
            chunk = b"x" * 65536
            for _ in range(%d // 65536): self.wfile.write(chunk)
            return
        body = b'{"ok": true}'
        self.send_response(200); self.send_header("Content-Length", str(len(body)))
        self.send_header("Content-Type", "application/json"); self.end_headers(); self.wfile.write(body)
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
""" % (BIG, BIG)


def peak_rss_kib(binary, folder, script):
    path = os.path.join(folder, "rss.srv")
    with open(path, "w", encoding="utf-8") as f:
        f.write(script)
    p = subprocess.Popen([binary, "işlət", "rss.srv"], cwd=folder, stdout=subprocess.PIPE)
    out = p.stdout.read().decode()
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        raise SystemExit(f"script failed: {out}")
    return usage.ru_maxrss, out


def main():
    binary = os.path.abspath(sys.argv[1])
    tmp = tempfile.mkdtemp(prefix="sirav-bench-")
    server = subprocess.Popen([sys.executable, "-c", SERVER], stdout=subprocess.PIPE)
    try:
        base = f"http://127.0.0.1:{server.stdout.readline().decode().strip()}"

        def python_requests():
            for _ in range(REQUESTS):
                with urllib.request.urlopen(base + "/") as r:
                    r.read()

        py = best_of(python_requests)
        head = f'gətir http\ndəyişən B = "{base}"\n'
        loop = f"hər i üçün 0..{REQUESTS} içində\n    gözlə http.al(B + \"/\")\nson\n"
        sirav = sirav_time(binary, tmp, head + loop) - sirav_time(binary, tmp, head)
        print(f"{REQUESTS} sequential GETs: sirav-rs {sirav:.3f} s, Python urllib {py:.3f} s "
              f"({sirav / py:.2f}x)")

        small, _ = peak_rss_kib(binary, tmp, head + 'gözlə http.al(B + "/")\n')
        big, _ = peak_rss_kib(binary, tmp, head + 'gözlə http.faylYüklə(B + "/boyuk", "b.bin")\n')
        print(f"100 MiB download: peak RSS {big / 1024:.1f} MiB against {small / 1024:.1f} MiB "
              f"for one small request (+{(big - small) / 1024:.1f} MiB)")

        rss = ('gətir fayl\nfunksiya rss()\n'
               '    qaytar naxış.tap("VmRSS:\\\\s+(\\\\d+)", fayl.oxu("/proc/self/status"))\nson\n')
        _, out = peak_rss_kib(binary, tmp, head + rss + loop + "yaz(rss())\n" + loop + "yaz(rss())\n")
        first, second = [int(re.search(r"\d+", line).group()) for line in out.split("\n")[:2]]
        print(f"VmRSS after 1,000 requests {first} KiB, after 2,000 {second} KiB "
              f"({second - first:+d} KiB)")
    finally:
        server.kill()
        server.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
