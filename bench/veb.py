#!/usr/bin/env python3
"""The web module's request handling through the test client.

Times 100,000 test-client requests on an application of 20 routes (a
parameter route, a query route and a JSON route among them, requests
spread over them), as requests per second: the wall time of the script
minus the same script stopping before the requests, best of three. Then
one run reads its VmRSS after 1,000 and after 10,000 sequential requests;
the growth must stay within 1 MiB.

    veb.py BINARY
"""

import os
import shutil
import sys
import tempfile

from json_fayl import sirav_time

APP = """
dəyişən app = veb.Server()
hər i üçün 0..16 içində
    app.al("/səhifə/{i}", s => "səhifə")
son
app.al("/kitab/:id", s => s.parametr("id"))
app.al("/axtar", s => s.sorğuParametr("q", ""))
app.göndər("/api/:ad", s => {"ad": s.parametr("ad"), "say": 1})
dəyişən m = veb.sınaq.server(app)
dəyişən yollar = ["/səhifə/3", "/kitab/42", "/axtar?q=alma", "/səhifə/16"]
funksiya sorğular(n)
    hər i üçün 1..n içində
        əgər i % 5 == 0 onda
            m.göndər("/api/x")
        yoxsa
            m.al(yollar[i % 4])
        son
    son
son
"""

RSS = """
funksiya rss()
    hər sətir üçün fayl.oxu("/proc/self/status").böl("\\n") içində
        əgər sətir.başlayır("VmRSS:") onda
            qaytar tamƏt(sətir.dilim(6).kəs().böl(" ")[0])
        son
    son
son
sorğular(1000)
dəyişən əvvəl = rss()
sorğular(9000)
yaz(əvvəl, rss())
"""


def main():
    binary = os.path.abspath(sys.argv[1])
    tmp = tempfile.mkdtemp(prefix="sirav-bench-")
    try:
        count = 100_000
        base = sirav_time(binary, tmp, APP)
        full = sirav_time(binary, tmp, APP + f"sorğular({count})\n")
        print(f"test client: {count / (full - base):,.0f} requests/s "
              f"({full - base:.2f} s for {count:,} requests on 20 routes)")
        path = os.path.join(tmp, "rss.srv")
        with open(path, "w", encoding="utf-8") as f:
            f.write(APP + RSS)
        import subprocess
        out = subprocess.run([binary, "işlət", "rss.srv"], cwd=tmp, check=True,
                             capture_output=True, text=True).stdout.split()
        before, after = int(out[0]), int(out[1])
        print(f"VmRSS after 1,000 requests {before} KiB, after 10,000 {after} KiB "
              f"(growth {after - before} KiB, limit 1024)")
    finally:
        shutil.rmtree(tmp)


main()
