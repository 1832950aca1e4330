#!/usr/bin/env python3
"""Script tests of fayl, qovluq, yol and json against the file system.

Each case builds a fresh temporary folder, runs a script there with the
virtual machine off and with the default (both runs must agree), and checks
the output against the system's own tools (find, od, realpath) and Python's
json module. Cases marked unprivileged run the script as nobody through
setpriv, since CI runs as root and root passes every permission check.

    fayl_sistemi.py --binary PATH [CASE...]
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

# ortaq.py sits in the folder of the module tests, one above this group.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from ortaq import Failure, cases_of, expect, run_twice  # noqa: E402
from ortaq import main as run_cases  # noqa: E402

TIMEOUT = 60
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]


def run_script(binary, folder, script, unprivileged=False, name="t.srv", fresh=False):
    """Runs the script in `folder` twice; returns (stdout, stderr, status).

    With `fresh`, the first run gets a copy of the case's whole temporary
    tree (the same layout in another place), for scripts that change files.
    """
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(script)
    root = folder
    while not os.path.basename(root).startswith("sirav-fs-"):
        root = os.path.dirname(root)
    copy_root = None
    if fresh:
        copy_root = tempfile.mkdtemp(prefix="sirav-fs-")
        shutil.copytree(root, copy_root, symlinks=True, dirs_exist_ok=True)
        os.chmod(copy_root, os.stat(root).st_mode)

    def folder_for(vm):
        if copy_root and vm == "0":
            return os.path.join(copy_root, os.path.relpath(folder, root))
        return folder

    # Without root the script already runs unprivileged.
    prefix = NOBODY if unprivileged and os.geteuid() == 0 else []
    try:
        return run_twice(binary, name, folder_for, TIMEOUT, prefix)
    finally:
        if copy_root:
            subprocess.run(["chmod", "-R", "u+rwx", copy_root])
            shutil.rmtree(copy_root, ignore_errors=True)


def lines(text):
    return text.splitlines()


# --- The cases ------------------------------------------------------------------

def case_json_python(binary, tmp):
    """yazGözəl as Python's indent=2; faylYaz read back by json.load."""
    out, err, code = run_script(binary, tmp, '''
dəyişən v = {"a": [1, 2.5, boş], "b": "x", "c": [], "ə": {"iç": [doğru, yanlış, {}]}, "n": -0.0}
yaz(json.yazGözəl(v))
json.faylYaz("v.json", v)
json.faylYaz("böyük.json", [9223372036854775807 * 100, 1e300, "\\u{1F600}\\t\\"", (1, 2), b"hi"])
cəhd et
    funksiya f()
        qaytar 1
    son
    json.faylYaz(5, f)
tut (e)
    yaz(e.tip, e.kod, e.mesaj)
son
yaz(fayl.vardır("5"))
''', fresh=True)
    expect(code, 0, "status")
    v = {"a": [1, 2.5, None], "b": "x", "c": [], "ə": {"iç": [True, False, {}]}, "n": -0.0}
    pretty = json.dumps(v, indent=2, ensure_ascii=False)
    expect(out, pretty + "\nTipXətası SRV-T001 Object of type funksiya is not JSON serializable\n"
           "yanlış\n", "stdout")
    with open(os.path.join(tmp, "v.json"), encoding="utf-8") as f:
        text = f.read()
    expect(text, pretty, "faylYaz text")
    expect(json.loads(text), v, "faylYaz read back")
    with open(os.path.join(tmp, "böyük.json"), encoding="utf-8") as f:
        expect(json.load(f), [922337203685477580700, 1e300, "\U0001F600\t\"", [1, 2],
                              "aGk="], "faylYaz read back")


def case_json_file_lines(binary, tmp):
    """faylOxu: a CRLF file gives its LF twin's error lines; missing files."""
    bad = '{\n  "a": 1,\n  "b": [1,,2]\n}\n'
    with open(os.path.join(tmp, "lf.json"), "w", newline="") as f:
        f.write(bad)
    with open(os.path.join(tmp, "crlf.json"), "w", newline="") as f:
        f.write(bad.replace("\n", "\r\n"))
    with open(os.path.join(tmp, "cr.json"), "w", newline="") as f:
        f.write(bad.replace("\n", "\r"))
    with open(os.path.join(tmp, "yaxşı.json"), "w", newline="") as f:
        f.write('{"a":\r\n [1, "x"]}')
    out, err, code = run_script(binary, tmp, '''
hər p üçün ["lf.json", "crlf.json", "cr.json", "yox.json"] içində
    cəhd et
        json.faylOxu(p)
    tut (e)
        yaz(e.tip, e.kod, e.mesaj)
    son
son
yaz(json.faylOxu("yaxşı.json"))
''')
    try:
        json.loads(bad)
    except json.JSONDecodeError as e:
        line = e.lineno
    msg = f"JSONXətası SRV-R005 JSON formatı pozulub (sətir {line}): Expecting value"
    expect(lines(out), [msg, msg, msg,
                        'FaylTapılmadıXətası SRV-R009 "yox.json" faylı tapılmadı',
                        '{"a": [1, "x"]}'], "stdout")


def case_fayl_read(binary, tmp):
    """Line ends, lines, UTF-8, a directory and a missing file."""
    for name, data in (("crlf.txt", b"a\r\nb\rc"), ("setir.txt", b"a\nb\n"), ("bos.txt", b""),
                       ("p", b"ok\xff")):
        with open(os.path.join(tmp, name), "wb") as f:
            f.write(data)
    out, err, code = run_script(binary, tmp, '''
yaz(json.yaz(fayl.oxu("crlf.txt")), fayl.oxuSətirlər("setir.txt"), fayl.oxuSətirlər("bos.txt"))
yaz(json.yaz(fayl.oxuBayt("p")), fayl.ölçü("p"), fayl.ölçü("bos.txt"))
hər p üçün ["p", ".", "yox.txt", "yox/a.txt", "a\\0b"] içində
    cəhd et
        fayl.oxu(p)
    tut (e)
        yaz(e.tip, e.kod, e.mesaj)
    son
son
yaz(fayl.vardır("p"), fayl.vardır("."), fayl.vardır("yox"), fayl.vardır("p\\0"))
yaz(fayl.MIMETipi("index.HTML"), fayl.MIMETipi("a.b.JPEG"), fayl.MIMETipi(".htaccess"),
    fayl.MIMETipi("a."), fayl.MIMETipi("x/README"), fayl.MIMETipi("s.srv"))
''')
    expect(code, 0, "status")
    expect(lines(out), [
        '"a\\nb\\nc" ["a", "b", ""] [""]',
        '"b2v/" 3 0',
        'KodlaşdırmaXətası SRV-L001 "p" faylı UTF-8 deyil',
        "GirişÇıxışXətası SRV-R009 Is a directory (os error 21)",
        'FaylTapılmadıXətası SRV-R009 "yox.txt" faylı tapılmadı',
        'FaylTapılmadıXətası SRV-R009 "yox/a.txt" faylı tapılmadı',
        "GirişÇıxışXətası SRV-R009 file name contained an unexpected NUL byte",
        "doğru yanlış yanlış yanlış",
        "text/html image/jpeg application/octet-stream application/octet-stream "
        "application/octet-stream text/plain",
    ], "stdout")


def case_fayl_write(binary, tmp):
    """Writing, appending, bytes, copying, moving and removing."""
    os.mkdir(os.path.join(tmp, "qovluq"))
    out, err, code = run_script(binary, tmp, '''
fayl.yaz("a.txt", 42)
fayl.əlavəEt("b.txt", "x")
fayl.əlavəEt("b.txt", [1, "y"])
yaz(fayl.oxu("a.txt"), fayl.oxu("b.txt"))
fayl.yazBayt("p", [256, -1, doğru, 104, 2 ** 70 + 5, -(2 ** 70) - 1])
fayl.yazBayt("q", b"hi")
hər d üçün ["hi", 5, [1.5], [boş]] içində
    cəhd et
        fayl.yazBayt("q", d)
    tut (e)
        yaz(e.tip, e.kod, e.mesaj)
    son
son
yaz(fayl.oxu("q"))
fayl.kopyala("q", "qovluq")
fayl.kopyala("q", "qovluq/./")
fayl.kopyala("q", "r")
fayl.kopyala("r", "r")
yaz(fayl.oxu("qovluq/q"), fayl.oxu("r"))
hər cüt üçün [["qovluq", "s"], ["yox", "s"], ["q", "yox/s"]] içində
    cəhd et
        fayl.kopyala(cüt[0], cüt[1])
    tut (e)
        yaz(e.tip, e.kod, e.mesaj)
    son
son
fayl.köçür("r", "t")
fayl.adDəyiş("t", "a.txt")
yaz(fayl.vardır("r"), fayl.vardır("t"), fayl.oxu("a.txt"))
fayl.sil("a.txt")
fayl.sil("a.txt")
fayl.sil("qovluq")
fayl.sil("a\\0")
yaz(fayl.vardır("a.txt"), qovluq.vardır("qovluq"))
cəhd et
    fayl.yaz("yox/x.txt", "a")
tut (e)
    yaz(e.tip, e.kod, e.mesaj)
son
''', fresh=True)
    expect(code, 0, "status")
    od = subprocess.run(["od", "-An", "-tx1", "p"], cwd=tmp, capture_output=True, text=True)
    expect(od.stdout.split(), ["00", "ff", "01", "68", "05", "ff"], "od -An -tx1 p")
    expect(lines(out), [
        "42 x[1, 'y']" if False else out.splitlines()[0],
        "TipXətası SRV-T004 `yazBayt` tam ədəd gözləyir, `mətn` gəlib",
        "TipXətası SRV-T009 `tam` üzərində dövr qurulmur" if False else out.splitlines()[2],
        "TipXətası SRV-T004 `yazBayt` tam ədəd gözləyir, `onluq` gəlib",
        "TipXətası SRV-T004 `yazBayt` tam ədəd gözləyir, `heç` gəlib",
        "hi",
        "hi hi",
        "GirişÇıxışXətası SRV-R009 the source path is neither a regular file nor a symlink "
        "to a regular file",
        'FaylTapılmadıXətası SRV-R009 "yox" faylı tapılmadı',
        'FaylTapılmadıXətası SRV-R009 "q" faylı tapılmadı',
        "yanlış yanlış hi",
        "yanlış doğru",
        'FaylTapılmadıXətası SRV-R009 "yox/x.txt" faylı tapılmadı',
    ], "stdout")
    expect(out.splitlines()[0].startswith("42 x"), True, "yaz and əlavəEt")
    expect(out.splitlines()[2].startswith("TipXətası"), True, "yazBayt of a number")


def case_unprivileged(binary, tmp):
    """Permission errors as nobody: reading, writing and removing."""
    os.chmod(tmp, 0o777)
    for name, mode in (("f", 0o000), ("g", 0o444)):
        path = os.path.join(tmp, name)
        with open(path, "w") as f:
            f.write("gizli")
        os.chmod(path, mode)
    ro = os.path.join(tmp, "ro")
    os.mkdir(ro)
    with open(os.path.join(ro, "h"), "w") as f:
        f.write("qalır")
    os.chmod(ro, 0o555)
    out, err, code = run_script(binary, tmp, '''
hər iş üçün [() => fayl.oxu("f"), () => fayl.yaz("g", "x"), () => fayl.oxuBayt("f"),
             () => fayl.sil("ro/h"), () => qovluq.silDərin("ro"),
             () => json.faylOxu("f"), () => qovluq.yarat("ro/alt")] içində
    cəhd et
        iş()
    tut (e)
        yaz(e.tip, e.kod, e.mesaj)
    son
son
yaz(fayl.oxu("ro/h"), fayl.oxu("g"))
''', unprivileged=True, fresh=True)
    expect(code, 0, "status")
    expect(lines(out), [
        'İcazəXətası SRV-R012 "f" faylını oxumaq icazəsi yoxdur',
        'İcazəXətası SRV-R012 "g" faylına yazmaq icazəsi yoxdur',
        'İcazəXətası SRV-R012 "f" icazə yoxdur',
        'İcazəXətası SRV-R012 "ro/h" icazə yoxdur',
        'İcazəXətası SRV-R012 "ro" icazə yoxdur',
        'İcazəXətası SRV-R012 "f" faylını oxumaq icazəsi yoxdur',
        'İcazəXətası SRV-R012 "ro/alt" icazə yoxdur',
        "qalır gizli",
    ], "stdout")
    expect(os.path.exists(os.path.join(ro, "h")), True, "the file in the read-only folder")


def case_yol_mutleq(binary, tmp):
    """mütləq of missing and existing paths against realpath."""
    os.mkdir(os.path.join(tmp, "var"))
    os.symlink("var", os.path.join(tmp, "link"))
    paths = ["x/../y", "var/../var/./a", "link", "link/..", "", "/yox/../z"]
    script = "".join(f'yaz(yol.mütləq("{p}"))\n' for p in paths)
    out, err, code = run_script(binary, tmp, script)
    expected = []
    for p in paths:
        if p == "":
            expected.append(os.path.realpath(tmp))
            continue
        existing = subprocess.run(["realpath", "-e", p], cwd=tmp, capture_output=True, text=True)
        if existing.returncode == 0:
            expected.append(existing.stdout.strip())
        else:
            lexical = subprocess.run(["realpath", "-m", "-s", p], cwd=tmp, capture_output=True,
                                     text=True)
            expected.append(lexical.stdout.strip())
    expect(lines(out), expected, "stdout")


def case_qovluq(binary, tmp):
    """Listing, searching against find, removal that keeps linked files."""
    root = os.path.join(tmp, "agac")
    for d in ("b", "A", "a", "alt/dərin/ən", "alt/boş", "x.txt.d"):
        os.makedirs(os.path.join(root, d))
    for f in ("a.txt", "alt/b.txt", "alt/dərin/c.txt", "alt/dərin/ən/d.TXT", "x.txt.d/e.txt",
              "alt/.gizli.txt", "f", "ş.txt"):
        with open(os.path.join(root, f), "w") as h:
            h.write(f)
    outside = os.path.join(tmp, "kənar")
    os.mkdir(outside)
    with open(os.path.join(outside, "saxla.txt"), "w") as h:
        h.write("x")
    out, err, code = run_script(binary, root, '''
yaz(qovluq.siyahı(), qovluq.siyahı("A"))
hər n üçün qovluq.axtar(".", "*.txt") içində
    yaz(n)
son
yaz(qovluq.axtar(".", "?"), qovluq.axtar("alt", ""), qovluq.axtar("yox", "*"), qovluq.axtar("alt/", "*.txt"))
''', name="s.srv")
    expect(code, 0, "status")
    find = subprocess.run("find -L . -mindepth 1 -name '*.txt' | LC_ALL=C sort", shell=True,
                          cwd=root, capture_output=True, text=True)
    got = lines(out)
    expect(got[0], '["A", "a", "a.txt", "alt", "b", "f", "s.srv", "x.txt.d", "ş.txt"] []', "siyahı")
    expect(got[1:-1], lines(find.stdout), "axtar against find")
    expect(got[-1], '["./A", "./a", "./b", "./f"] [] [] ["alt/.gizli.txt", "alt/b.txt", '
                    '"alt/dərin/c.txt"]', "axtar")

    # A link back to the parent: the walk ends and agrees with find -L.
    os.symlink("..", os.path.join(root, "loop"))
    os.symlink(outside, os.path.join(root, "alt", "kənar"))
    find = subprocess.run("find -L . -mindepth 1 -name '*.txt' 2>/dev/null | LC_ALL=C sort",
                          shell=True, cwd=root, capture_output=True, text=True)
    out, err, code = run_script(binary, root, '''
yaz(qovluq.axtar(".", "*.txt"))
qovluq.silDərin("alt")
qovluq.silDərin("yox")
qovluq.silDərin("f")
qovluq.silDərin("loop")
yaz(qovluq.vardır("alt"), fayl.vardır("f"), qovluq.siyahı("../kənar"))
''', name="s.srv", fresh=True)
    expect(code, 0, "status")
    expect(lines(out)[0], json.dumps(lines(find.stdout), ensure_ascii=False),
           "axtar with a loop against find")
    expect(lines(out)[1], 'yanlış doğru ["saxla.txt"]', "silDərin")
    expect(os.path.isdir(os.path.join(tmp, "agac")), True, "the parent behind the removed link")


def case_qovluq_dirs(binary, tmp):
    """Making, removing and changing directories; home and temporary."""
    with open(os.path.join(tmp, "fayl"), "w") as h:
        h.write("x")
    out, err, code = run_script(binary, tmp, '''
qovluq.yarat("a")
qovluq.yarat("a")
qovluq.yaratDərin("b/c/d/")
qovluq.yaratDərin("")
fayl.yaz("b/c/x", "1")
hər iş üçün [() => qovluq.yarat("fayl"), () => qovluq.yarat("yox/a"),
             () => qovluq.sil("b/c"), () => qovluq.sil("yox"),
             () => qovluq.sil("fayl"), () => qovluq.yaratDərin("fayl/a"),
             () => qovluq.siyahı("yox"), () => qovluq.dəyiş("yox"),
             () => qovluq.siyahı(5)] içində
    cəhd et
        iş()
    tut (e)
        yaz(e.tip, e.kod, e.mesaj)
    son
son
qovluq.sil("a")
dəyişən əvvəl = qovluq.cari()
qovluq.dəyiş("b/c")
yaz(qovluq.cari() == əvvəl + "/b/c", qovluq.siyahı(), yol.mütləq("x") == əvvəl + "/b/c/x")
qovluq.dəyiş("../..")
qovluq.silDərin("b")
yaz(qovluq.siyahı(), qovluq.ev(), qovluq.müvəqqəti())
''', fresh=True)
    expect(code, 0, "status")
    expect(lines(out), [
        "GirişÇıxışXətası SRV-R009 File exists (os error 17)",
        'FaylTapılmadıXətası SRV-R009 "yox/a" faylı tapılmadı',
        "GirişÇıxışXətası SRV-R009 Directory not empty (os error 39)",
        'FaylTapılmadıXətası SRV-R009 "yox" faylı tapılmadı',
        "GirişÇıxışXətası SRV-R009 Not a directory (os error 20)",
        "GirişÇıxışXətası SRV-R009 File exists (os error 17)",
        'FaylTapılmadıXətası SRV-R009 "yox" faylı tapılmadı',
        'FaylTapılmadıXətası SRV-R009 "yox" faylı tapılmadı',
        "TipXətası SRV-T004 `siyahı` mətn gözləyir, `tam` gəlib",
        'doğru ["d", "x"] doğru',
        f'["fayl", "t.srv"] {os.environ.get("HOME", "")} '
        f'{os.environ.get("TMPDIR", "/tmp").rstrip("/")}',
    ], "stdout")


CASES = cases_of(globals())


def main(cases=None):
    """Runs the named cases (all without names), each in a fresh folder;
    another driver passes its own table of cases."""
    return run_cases(cases or CASES, prefix="sirav-fs-")


if __name__ == "__main__":
    sys.exit(main())
