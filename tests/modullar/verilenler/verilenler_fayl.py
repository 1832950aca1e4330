#!/usr/bin/env python3
"""Script tests of the verilənlər module on database files.

Each case prepares a fresh temporary folder (files made with the sqlite3
command-line tool or Python's sqlite3), runs a script there, and checks its
output and the files it leaves, read back through the sqlite3 tool and
Python's sqlite3. Every case runs twice, with the virtual machine off and
with the default, each time in a new folder; both runs must agree.

    verilenler_fayl.py --binary PATH
"""

import os
import sqlite3
import subprocess
import sys
import tempfile

# ortaq.py sits in the folder of the module tests, one above this group.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from ortaq import Failure, expect, run_twice  # noqa: E402
from ortaq import main as run_cases  # noqa: E402

TIMEOUT = 60


def cli(folder, db, sql):
    p = subprocess.run(["sqlite3", db, sql], cwd=folder, capture_output=True, timeout=TIMEOUT)
    if p.returncode != 0:
        raise Failure(f"sqlite3 {sql!r} failed: {p.stderr!r}")
    return p.stdout.decode("utf-8", "replace")


def run_case(binary, script, setup=None, check=None):
    """Runs the script twice, each time in a new folder prepared by `setup`."""
    folders = []

    def folder_for(vm):
        folders.append(tempfile.TemporaryDirectory(prefix="sirav-verilenler-"))
        folder = folders[-1].name
        if setup:
            setup(folder)
        with open(os.path.join(folder, "t.srv"), "w", encoding="utf-8") as f:
            f.write(script)
        return folder

    try:
        return run_twice(binary, "t.srv", folder_for, TIMEOUT, check=check)
    finally:
        for folder in folders:
            folder.cleanup()


PRELUDE = """gətir verilənlər
funksiya yoxla(iş)
    cəhd et
        yaz(iş())
    tut (e)
        yaz(e.tip, e.kod, e.mesaj)
    son
son
"""


def case_opening(binary):
    script = PRELUDE + """yaz(verilənlər.bağlan("sqlite://data/app.db"))
yaz(verilənlər.bağlan("sqlite://yeni/qovluq/app.db"))
yoxla(() => verilənlər.bağlan("yeni2/app.db"))
yaz(verilənlər.bağlan("x.sqlite"), verilənlər.bağlan("y.sqlite3"))
dəyişən b = verilənlər.bağlan("app.db")
b.icra("CREATE TABLE t (a)")
b.icra("INSERT INTO t VALUES ('bir')")
yoxla(() => verilənlər.bağlan("file:app.db?mode=ro").icra("INSERT INTO t VALUES (2)"))
yoxla(() => verilənlər.bağlan("sqlite://yox\\0.db"))
"""

    def check(folder, result):
        for path in ("data/app.db", "yeni/qovluq/app.db", "x.sqlite", "y.sqlite3", "app.db"):
            if not os.path.isfile(os.path.join(folder, path)):
                raise Failure(f"{path} was not created")
        if os.path.exists(os.path.join(folder, "yeni2")):
            raise Failure("yeni2 was created")
        expect(cli(folder, "app.db", "SELECT a FROM t"), "bir\n", "row in app.db")

    out, err, code = run_case(binary, script, check=check)
    expect(out, "<bağlantı sqlite://data/app.db>\n"
                "<bağlantı sqlite://yeni/qovluq/app.db>\n"
                "VerilənlərXətası SRV-R013 yeni2/app.db: bağlantı alınmadı — "
                "unable to open database file: yeni2/app.db\n"
                "<bağlantı x.sqlite> <bağlantı y.sqlite3>\n"
                "VerilənlərXətası SRV-R013 bağlantı ünvanı tanınmadı: 'file:app.db?mode=ro' "
                "(sqlite://yol.db, postgres://…, mysql://…)\n"
                "VerilənlərXətası SRV-R013 sqlite://yox\0.db: bağlantı alınmadı — "
                "nul byte found in provided data at position: 3\n", "opening output")
    expect((err, code), ("", 0), "opening exit")


def case_cli_values(binary):
    """A database the sqlite3 tool wrote: blobs, NULLs and invalid UTF-8."""
    def setup(folder):
        cli(folder, "cli.db", "CREATE TABLE v (x); INSERT INTO v VALUES (x'00ff10'), (NULL), "
                              "(CAST(x'61ff62' AS TEXT)), (x''), (1.5), (-3), ('şəhər');")

    script = PRELUDE + """gətir kodlaşdırma
dəyişən b = verilənlər.bağlan("cli.db")
hər s üçün b.sorğu("SELECT x FROM v ORDER BY rowid") içində
    yaz(s["x"] == boş, s["x"] == kodlaşdırma.hexAç("00ff10"), s["x"] == kodlaşdırma.hexAç(""))
son
yaz(b.birDəyər("SELECT x FROM v WHERE rowid = 3") == "a\\u{FFFD}b")
"""
    out, err, code = run_case(binary, script, setup=setup)
    expect((out, err, code), ("yanlış doğru yanlış\n" "doğru yanlış yanlış\n"
                              "yanlış yanlış yanlış\n" "yanlış yanlış doğru\n"
                              "yanlış yanlış yanlış\n" "yanlış yanlış yanlış\n"
                              "yanlış yanlış yanlış\n" "doğru\n", "", 0), "cli values output")


def case_python_reads(binary):
    """Python's sqlite3 reads back what a script wrote, and a failed unit leaves nothing."""
    script = PRELUDE + """dəyişən b = verilənlər.bağlan("sqlite://py.db")
b.icra("CREATE TABLE v (n, x)")
b.tranzaksiya(c => c.icra("INSERT INTO v VALUES (?, ?)", 1, "şəhər"))
b.icra("INSERT INTO v VALUES (?, ?)", 2, b"\\x01")
b.icra("INSERT INTO v VALUES (?, ?)", 3, 2.5)
b.icra("INSERT INTO v VALUES (?, ?)", 4, boş)
b.icra("INSERT INTO v VALUES (?, ?)", 5, "")
b.icra("INSERT INTO v VALUES (?, ?)", 6, doğru)
yoxla(() => b.tranzaksiya(c => c.icra("INSERT INTO v VALUES (7, 'x')") + yox))
b.bağla()
"""

    def check(folder, result):
        con = sqlite3.connect(os.path.join(folder, "py.db"))
        rows = con.execute("SELECT n, x, typeof(x) FROM v ORDER BY n").fetchall()
        con.close()
        expect(rows, [(1, "şəhər", "text"), (2, b"\x01", "blob"), (3, 2.5, "real"),
                      (4, None, "null"), (5, "", "text"), (6, 1, "integer")], "rows in py.db")

    out, err, code = run_case(binary, script, check=check)
    expect(out, "ArqumentXətası SRV-T022 `yox` təyin edilməyib\n", "python case output")


def case_migrations(binary):
    def setup(folder):
        m = os.path.join(folder, "m")
        os.mkdir(m)
        files = {"2_a.sql": "INSERT INTO a VALUES (2);", "10_b.sql": "CREATE TABLE a (x);;\n\n  \n",
                 "1_c.sql": "INSERT INTO a VALUES (1); INSERT INTO a VALUES (11)",
                 "README.md": "x", "x.SQL": "bad", ".sql": "bad", "a.b.sql": "",
                 "z y.sql": "bad"}
        for name, text in files.items():
            with open(os.path.join(m, name), "w") as f:
                f.write(text)
        n = os.path.join(folder, "n")
        os.mkdir(n)
        with open(os.path.join(n, "3_x.sql"), "w") as f:
            f.write("CREATE TABL e (x)")
        os.mkdir(os.path.join(folder, "q"))
        os.mkdir(os.path.join(folder, "q", "d.sql"))

    script = PRELUDE + """dəyişən b = verilənlər.bağlan("app.db")
yoxla(() => b.miqrasiyaEt("m"))
yaz(b.sorğu("SELECT x FROM a ORDER BY rowid"))
yoxla(() => b.miqrasiyaEt("m"))
yoxla(() => b.miqrasiyaEt("n"))
yoxla(() => b.miqrasiyaEt("n"))
yoxla(() => b.miqrasiyaEt("q"))
yoxla(() => b.miqrasiyaEt("yox"))
yoxla(() => b.miqrasiyaEt(boş))
yaz(b.cədvəllər())
b.bağla()
yoxla(() => b.miqrasiyaEt("m"))
"""

    def check(folder, result):
        expect(cli(folder, "app.db", "SELECT ad FROM _sirav_miqrasiyalar ORDER BY rowid"),
               "10_b.sql\n1_c.sql\n2_a.sql\na.b.sql\n", "recorded migrations")

    out, err, code = run_case(binary, script, setup=setup, check=check)
    expect(out, "VerilənlərXətası SRV-R013 miqrasiya faylının adı yanlışdır: z y.sql\n"
                "[{\"x\": 1}, {\"x\": 11}, {\"x\": 2}]\n"
                "VerilənlərXətası SRV-R013 miqrasiya faylının adı yanlışdır: z y.sql\n"
                "VerilənlərXətası SRV-R013 miqrasiya 3_x.sql: near \"TABL\": syntax error\n"
                "VerilənlərXətası SRV-R013 miqrasiya 3_x.sql: near \"TABL\": syntax error\n"
                "GirişÇıxışXətası SRV-R009 Is a directory (os error 21)\n"
                "FaylTapılmadıXətası SRV-R009 \"yox\" qovluğu tapılmadı\n"
                "FaylTapılmadıXətası SRV-R009 \"None\" qovluğu tapılmadı\n"
                "[\"_sirav_miqrasiyalar\", \"a\"]\n"
                "VerilənlərXətası SRV-R013 bağlantı bağlanıb\n", "migration output")


def case_migrations_plain(binary):
    def setup(folder):
        m = os.path.join(folder, "m")
        os.mkdir(m)
        for name, text in {"2_a.sql": "INSERT INTO a VALUES (2);", "10_b.sql": "CREATE TABLE a (x);;\n\n",
                           "1_c.sql": "INSERT INTO a VALUES (1)", "README.md": "x", "x.SQL": "bad"}.items():
            with open(os.path.join(m, name), "w") as f:
                f.write(text)

    script = PRELUDE + """dəyişən b = verilənlər.bağlan("app.db")
yaz(b.miqrasiyaEt("m"))
yaz(b.miqrasiyaEt("m"))
"""

    def check(folder, result):
        expect(cli(folder, "app.db", "SELECT ad FROM _sirav_miqrasiyalar ORDER BY rowid"),
               "10_b.sql\n1_c.sql\n2_a.sql\n", "recorded migrations")

    out, err, code = run_case(binary, script, setup=setup, check=check)
    expect(out, '["10_b.sql", "1_c.sql", "2_a.sql"]\n[]\n', "migration list")


CASES = [case_opening, case_cli_values, case_python_reads, case_migrations_plain, case_migrations]


if __name__ == "__main__":
    sys.exit(run_cases({case.__name__: case for case in CASES}, with_folder=False))
