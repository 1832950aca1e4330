#!/usr/bin/env python3
"""SQLite through verilənlər beside Python's sqlite3.

Times 100,000 inserts inside one transaction and one query returning
100,000 rows as dictionaries, in a database file in a temporary folder,
for sirav-rs (verilənlər.bağlan, tranzaksiya, icra, sorğu) and for
Python's sqlite3 (one connection, `with con:`, row dictionaries built from
the cursor's description). A sirav-rs figure is the wall time of a script
doing the work minus the same script stopping just before it, best of
three.

    verilenler.py BINARY
"""

import os
import shutil
import sqlite3
import sys
import tempfile

from json_fayl import best_of, sirav_time

ROWS = 100_000


def python_inserts(path):
    if os.path.exists(path):
        os.remove(path)
    con = sqlite3.connect(path)
    con.execute("CREATE TABLE t (id INTEGER, ad TEXT, qiymət REAL)")
    with con:
        for i in range(ROWS):
            con.execute("INSERT INTO t VALUES (?, ?, ?)", (i, f"ad {i}", i * 0.5))
    con.close()


def python_query(path):
    con = sqlite3.connect(path)
    cur = con.execute("SELECT id, ad, qiymət FROM t")
    names = [d[0] for d in cur.description]
    rows = [dict(zip(names, row)) for row in cur]
    con.close()
    return len(rows)


def main():
    binary = os.path.abspath(sys.argv[1])
    tmp = tempfile.mkdtemp(prefix="sirav-bench-")
    try:
        py_path = os.path.join(tmp, "py.db")
        py_insert = best_of(lambda: python_inserts(py_path))
        py_select = best_of(lambda: python_query(py_path))

        setup = ("gətir fayl\ngətir verilənlər\n"
                 'əgər fayl.vardır("s.db") onda\n    fayl.sil("s.db")\nson\n'
                 'dəyişən b = verilənlər.bağlan("s.db")\n'
                 'b.icra("CREATE TABLE t (id INTEGER, ad TEXT, qiymət REAL)")\n')
        fill = ('funksiya doldur(c)\n'
                f'    hər i üçün 0..{ROWS} içində\n'
                '        c.icra("INSERT INTO t VALUES ($1, $2, $3)", i, "ad {i}", i * 0.5)\n'
                '    son\n'
                'son\n'
                'b.tranzaksiya(doldur)\n')
        base = sirav_time(binary, tmp, setup)
        inserted = sirav_time(binary, tmp, setup + fill)
        opened = 'gətir verilənlər\ndəyişən b = verilənlər.bağlan("s.db")\n'
        open_only = sirav_time(binary, tmp, opened)
        queried = sirav_time(binary, tmp, opened + 'dəyişən r = b.sorğu("SELECT id, ad, qiymət FROM t")\n')

        print(f"{'100,000 inserts in one transaction':36} sirav-rs {inserted - base:6.3f} s"
              f"   python3 {py_insert:6.3f} s")
        print(f"{'100,000-row query as dictionaries':36} sirav-rs {queried - open_only:6.3f} s"
              f"   python3 {py_select:6.3f} s")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
