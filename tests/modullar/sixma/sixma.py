#!/usr/bin/env python3
"""Script tests of the sıxma module against the real tools.

Each case builds a fresh temporary folder, runs a script there with the
virtual machine off and with the default (both runs must agree, through the
runner of fayl_sistemi.py), and checks what the script wrote with gzip,
zip/unzip, tar and Python's gzip, zipfile and tarfile, or reads archives
that those tools made.

    sixma.py --binary PATH [CASE...]
"""

import gzip
import io
import os
import shutil
import subprocess
import sys
import tarfile
import warnings
import zipfile

# ortaq.py sits in the folder of the module tests, fayl_sistemi.py in its
# fayl/ group.
MODULE_TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [MODULE_TESTS, os.path.join(MODULE_TESTS, "fayl")]
from fayl_sistemi import Failure, expect, lines, run_script  # noqa: E402
from fayl_sistemi import main as run_cases  # noqa: E402
from ortaq import cases_of  # noqa: E402


def tool(*args, cwd, check=True):
    p = subprocess.run(list(args), cwd=cwd, capture_output=True, timeout=60)
    if check and p.returncode != 0:
        raise Failure(f"{args} failed: {p.stderr.decode()}")
    return p.stdout.decode()


def write(folder, name, content):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(content, bytes) else "w") as f:
        f.write(content)
    return path


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def tree(folder):
    """Every file below the folder with its bytes, and every empty folder."""
    found = {}
    for root, dirs, files in os.walk(folder):
        rel = os.path.relpath(root, folder)
        for name in files:
            found[os.path.normpath(os.path.join(rel, name))] = read(root, name)
    return found


PRELUDE = '''gətir sıxma
funksiya yoxla(iş)
    cəhd et
        yaz(iş())
    tut (e)
        yaz(e.tip, e.kod, e.mesaj)
    son
son
'''


def run(binary, tmp, body, fresh=True):
    return run_script(binary, tmp, PRELUDE + body, fresh=fresh)


# --- gzip files ------------------------------------------------------------------

def case_gzip_files(binary, tmp):
    """faylSıx for gzip -t and gzip -dc; faylAç of gzip's own members."""
    write(tmp, "d/a.txt", "salam dünya\n" * 100)
    write(tmp, "iki.gz", gzip.compress(b"bir\n") + subprocess.run(
        ["gzip", "-c"], input=b"iki\n", capture_output=True).stdout)
    write(tmp, "d/x.tar.gz", gzip.compress(b"tar"))
    write(tmp, "pis.gz", b"\x1f\x8b\x08\x00salam")
    out, err, code = run(binary, tmp, '''
yaz(sıxma.faylSıx("./d//a.txt"))
yaz(sıxma.faylAç("iki.gz"), sıxma.faylAç("./d/x.tar.gz"))
hər p üçün ["x.GZ", ".gz", "x.gzip", "y.gz", "pis.gz", "d", "yox.txt", "d/.gz", boş] içində
    yoxla(() => sıxma.faylAç(p))
son
hər p üçün ["d", "yox.txt", boş] içində
    yoxla(() => sıxma.faylSıx(p))
son
''')
    expect(err, "", "stderr")
    expect(lines(out), [
        "d/a.txt.gz",
        "iki d/x.tar",
        'SıxmaXətası SRV-R005 "x.GZ" `.gz` faylı deyil',
        'SıxmaXətası SRV-R005 ".gz" `.gz` faylı deyil',
        'SıxmaXətası SRV-R005 "x.gzip" `.gz` faylı deyil',
        'FaylTapılmadıXətası SRV-R009 "y.gz" tapılmadı',
        "SıxmaXətası SRV-R005 gzip faylı pozulub: Compressed file ended before the "
        "end-of-stream marker was reached",
        'SıxmaXətası SRV-R005 "d" `.gz` faylı deyil',
        'SıxmaXətası SRV-R005 "yox.txt" `.gz` faylı deyil',
        'SıxmaXətası SRV-R005 "d/.gz" `.gz` faylı deyil',
        'SıxmaXətası SRV-R005 "None" `.gz` faylı deyil',
        'FaylTapılmadıXətası SRV-R009 "d" tapılmadı',
        'FaylTapılmadıXətası SRV-R009 "yox.txt" tapılmadı',
        'FaylTapılmadıXətası SRV-R009 "None" tapılmadı',
    ], "stdout")
    tool("gzip", "-t", "d/a.txt.gz", cwd=tmp)
    expect(tool("gzip", "-dc", "d/a.txt.gz", cwd=tmp), "salam dünya\n" * 100, "gzip -dc")
    expect(read(tmp, "iki"), b"bir\niki\n", "two members")
    expect(read(tmp, "d/x.tar"), b"tar", "x.tar")


# --- ZIP -------------------------------------------------------------------------

def make_proje(tmp):
    write(tmp, "proje/b.txt", "b\n")
    write(tmp, "proje/A.txt", "A")
    write(tmp, "proje/alt/c.txt", "c\n" * 50)
    os.makedirs(os.path.join(tmp, "proje/boş/boş"))


def case_zip_write(binary, tmp):
    """zipYarat checked with unzip and zipfile: order, fields, names, times."""
    make_proje(tmp)
    os.symlink("A.txt", os.path.join(tmp, "proje/keçid"))
    write(tmp, "ə.txt", "ə")
    write(tmp, "köhnə.txt", "k")
    subprocess.run(["touch", "-d", "1975-06-15 12:00", os.path.join(tmp, "köhnə.txt")], check=True)
    os.symlink("proje/A.txt", os.path.join(tmp, "l"))
    out, err, code = run(binary, tmp, '''
yaz(sıxma.zipYarat("p.zip", "proje"))
yaz(sıxma.zipSiyahı("p.zip")[0])
yaz(sıxma.zipYarat("e.zip", []), sıxma.zipSiyahı("e.zip"))
yaz(sıxma.zipYarat("alt/q.zip", ["ə.txt", "köhnə.txt", "l", "proje/alt"]))
hər m üçün [["ə.txt", "yox"], ("ə.txt",)] içində
    yoxla(() => sıxma.zipYarat("x.zip", m))
son
''')
    expect(err, "", "stderr")
    expect(lines(out), [
        "3",
        '{"ad": "proje/A.txt", "ölçü": 1, "sıxılmış": 3, "qovluq": yanlış}',
        "0 []",
        "4",
        'FaylTapılmadıXətası SRV-R009 "yox" tapılmadı',
        'FaylTapılmadıXətası SRV-R009 "(\'ə.txt\',)" tapılmadı',
    ], "stdout")
    # A FIFO would block the writer: refused like a missing file (the
    # run writes nothing, so both runs share the folder).
    os.mkfifo(os.path.join(tmp, "fifo"))
    out, err, code = run(binary, tmp, 'yoxla(() => sıxma.tarYarat("x.tar", ["ə.txt", "fifo"]))\n',
                         fresh=False)
    expect(out, 'FaylTapılmadıXətası SRV-R009 "fifo" tapılmadı\n', "fifo")
    expect(read(tmp, "e.zip"), b"PK\x05\x06" + bytes(18), "empty archive")
    expect(os.path.exists(os.path.join(tmp, "x.zip")), False, "no archive after a failure")
    expect(tool("unzip", "-Z1", "p.zip", cwd=tmp).splitlines(),
           ["proje/A.txt", "proje/alt/c.txt", "proje/b.txt"], "unzip -Z1")
    tool("unzip", "-t", "p.zip", cwd=tmp)
    tool("unzip", "-t", "alt/q.zip", cwd=tmp)
    for info in zipfile.ZipFile(os.path.join(tmp, "p.zip")).infolist():
        expect((info.flag_bits, info.compress_type, info.external_attr >> 16, info.create_system),
               (0, 8, 0o100644, 3), info.filename)
    with zipfile.ZipFile(os.path.join(tmp, "alt/q.zip")) as z:
        infos = z.infolist()
        expect([(i.filename, i.flag_bits) for i in infos],
               [("ə.txt", 2048), ("köhnə.txt", 2048), ("l", 0), ("alt/c.txt", 0)], "names")
        expect(infos[1].date_time, (1980, 6, 15, 12, 0, 0), "time before 1980")
        expect(z.read("l"), b"A", "a link given directly is followed")
        expect(z.read("alt/c.txt"), b"c\n" * 50, "data")


def case_zip_read(binary, tmp):
    """Archives made by zip and zipfile: stored members, damage, names."""
    write(tmp, "s.txt", "salam " * 20)
    tool("zip", "-0", "-q", "s.zip", "s.txt", cwd=tmp)
    data = bytearray(read(tmp, "s.zip"))
    data[data.index(b"salam")] ^= 1
    write(tmp, "pis.zip", bytes(data))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with zipfile.ZipFile(os.path.join(tmp, "m.zip"), "w") as z:
            z.writestr("a", "birinci")
            z.writestr("b.bz", "bzip2", compress_type=zipfile.ZIP_BZIP2)
            z.writestr("qovluq/", "")
            z.writestr("a", "ikinci", compress_type=zipfile.ZIP_DEFLATED)
            z.comment = b"c" * 65535
    raw = read(tmp, "m.zip")
    write(tmp, "uzun.zip", raw + b"x")
    write(tmp, "latin.zip", raw.replace(b"qovluq/", b"qovl\xe9q/"))
    write(tmp, "bos", b"")
    out, err, code = run(binary, tmp, '''
yaz(sıxma.zipOxu("s.zip", "s.txt").uzunluq(), sıxma.zipOxu("m.zip", "a"))
yaz(sıxma.zipSiyahı("m.zip"))
yaz(sıxma.zipSiyahı("latin.zip")[2]["ad"])
yoxla(() => sıxma.zipSiyahı("uzun.zip"))
yoxla(() => sıxma.zipOxu("pis.zip", "s.txt"))
yoxla(() => sıxma.zipAç("pis.zip", "çıx"))
yoxla(() => sıxma.zipOxu("m.zip", "b.bz"))
yoxla(() => sıxma.zipOxu("m.zip", "yox"))
yoxla(() => sıxma.zipSiyahı("yox.zip"))
yoxla(() => sıxma.zipAç("yox.zip"))
yoxla(() => sıxma.zipSiyahı("bos"))
yoxla(() => sıxma.zipSiyahı("s.txt"))
''')
    expect(err, "", "stderr")
    bz = zipfile.ZipFile(os.path.join(tmp, "m.zip")).getinfo("b.bz").compress_size
    expect(lines(out), [
        '120 b"ikinci"',
        '[{"ad": "a", "ölçü": 7, "sıxılmış": 7, "qovluq": yanlış}, '
        f'{{"ad": "b.bz", "ölçü": 5, "sıxılmış": {bz}, "qovluq": yanlış}}, '
        '{"ad": "qovluq/", "ölçü": 0, "sıxılmış": 0, "qovluq": doğru}, '
        '{"ad": "a", "ölçü": 6, "sıxılmış": 8, "qovluq": yanlış}]',
        "qovléq/",
        'SıxmaXətası SRV-R005 "uzun.zip" zip arxivi deyil və ya pozulub',
        'SıxmaXətası SRV-R005 "pis.zip" zip arxivi deyil və ya pozulub',
        'SıxmaXətası SRV-R005 "pis.zip" zip arxivi deyil və ya pozulub',
        'SıxmaXətası SRV-R005 "m.zip" zip arxivi deyil və ya pozulub',
        'SıxmaXətası SRV-R005 "yox" arxivdə yoxdur',
        'FaylTapılmadıXətası SRV-R009 "yox.zip" tapılmadı',
        'FaylTapılmadıXətası SRV-R009 "yox.zip" tapılmadı',
        'SıxmaXətası SRV-R005 "bos" zip arxivi deyil və ya pozulub',
        'SıxmaXətası SRV-R005 "s.txt" zip arxivi deyil və ya pozulub',
    ], "stdout")
    # A member that fails in the extraction pass: the target is made, the
    # member is not written.
    expect(os.listdir(os.path.join(tmp, "çıx")), [], "nothing extracted")


def case_extract_safety(binary, tmp):
    """Absolute, escaping and link members are refused before anything is written."""
    def make_zip(name, members):
        with zipfile.ZipFile(os.path.join(tmp, name), "w") as z:
            for member in members:
                if isinstance(member, zipfile.ZipInfo):
                    z.writestr(member, "hədəf")
                else:
                    z.writestr(member, "x")
    make_zip("kenar.zip", ["ok.txt", "a/../b.txt", "../x"])
    make_zip("mutleq.zip", ["ok.txt", "/etc/x"])
    link = zipfile.ZipInfo("l")
    link.external_attr = (0o120777 << 16)
    make_zip("keçid.zip", ["ok.txt", link])
    make_zip("yaxşı.zip", ["a/../b.txt", "a/../", "c/d/e.txt"])
    make_zip("link.zip", ["ok.txt", "link/x"])
    os.makedirs(os.path.join(tmp, "hədəf/link-qovluq"))
    os.symlink("../kənar", os.path.join(tmp, "hədəf/link"))
    os.symlink("/tmp", os.path.join(tmp, "hədəf/abs"))
    make_zip("abs.zip", ["link-qovluq/../abs/x"])
    os.symlink("ok.txt", os.path.join(tmp, "l"))
    tool("tar", "cf", "keçid.tar", "l", cwd=tmp)
    with tarfile.open(os.path.join(tmp, "kenar.tar"), "w") as t:
        for name in ["ok.txt", "../../x"]:
            info = tarfile.TarInfo(name)
            t.addfile(info, io.BytesIO(b""))
    out, err, code = run(binary, tmp, '''
hər a üçün ["kenar.zip", "mutleq.zip", "keçid.zip", "link.zip", "abs.zip"] içində
    yoxla(() => sıxma.zipAç(a, "hədəf"))
son
hər a üçün ["keçid.tar", "kenar.tar"] içində
    yoxla(() => sıxma.tarAç(a, qovluq: "hədəf"))
son
yaz(sıxma.zipAç("yaxşı.zip", qovluq: "yeni/iç"))
''')
    expect(err, "", "stderr")
    expect(lines(out), [
        "SıxmaXətası SRV-R005 arxivdəki yol qovluqdan kənara çıxır: '../x'",
        "SıxmaXətası SRV-R005 arxivdə mütləq yol var: '/etc/x'",
        "SıxmaXətası SRV-R005 arxivdə simvolik keçid var: 'l'",
        "SıxmaXətası SRV-R005 arxivdəki yol qovluqdan kənara çıxır: 'link/x'",
        "SıxmaXətası SRV-R005 arxivdəki yol qovluqdan kənara çıxır: 'link-qovluq/../abs/x'",
        "SıxmaXətası SRV-R005 arxivdə icazəsiz üzv (keçid/cihaz): 'l'",
        "SıxmaXətası SRV-R005 arxivdəki yol qovluqdan kənara çıxır: '../../x'",
        '["a/../b.txt", "c/d/e.txt"]',
    ], "stdout")
    expect(sorted(os.listdir(os.path.join(tmp, "hədəf"))), ["abs", "link", "link-qovluq"],
           "nothing written")
    expect(os.path.exists(os.path.join(tmp, "kənar")), False, "nothing outside")
    expect(tree(os.path.join(tmp, "yeni")), {"iç/b.txt": b"x", "iç/c/d/e.txt": b"x"},
           "written")


# --- tar -------------------------------------------------------------------------

def case_tar_write(binary, tmp):
    """tarYarat checked with tar and tarfile: blocks, fields, pax records."""
    write(tmp, "f.txt", "12345")
    write(tmp, "ə.txt", "ə")
    long_name = "u" * 101
    write(tmp, long_name, "long")
    write(tmp, "a" * 100, "exact")
    out, err, code = run(binary, tmp, f'''
yaz(sıxma.tarYarat("a.tar", "f.txt"), sıxma.tarYarat("e.tar", []), sıxma.tarSiyahı("e.tar"))
yaz(sıxma.tarYarat("p.tar", ["ə.txt", "{long_name}", "{"a" * 100}"]))
yaz(sıxma.tarSiyahı("p.tar")[0], sıxma.tarSiyahı("p.tar")[1]["ad"].uzunluq())
yaz(sıxma.tarYarat("a.TGZ", "f.txt"), sıxma.tarSiyahı("a.TGZ"))
hər a üçün ["a.tar.xz", "a.TBZ", "a.bz2"] içində
    yoxla(() => sıxma.tarYarat(a, "f.txt"))
son
''')
    expect(err, "", "stderr")
    expect(lines(out), [
        "1 0 []",
        "3",
        '{"ad": "ə.txt", "ölçü": 2, "qovluq": yanlış} 101',
        '1 [{"ad": "f.txt", "ölçü": 5, "qovluq": yanlış}]',
    ] + ["SıxmaXətası SRV-R005 bz2/xz sıxılmış tar bu platformada dəstəklənmir — "
         "gzip (.tar.gz) işlədin"] * 3, "stdout")
    expect(len(read(tmp, "a.tar")), 10240, "one small member")
    expect(read(tmp, "e.tar"), bytes(10240), "empty archive")
    listing = tool("tar", "tvf", "a.tar", cwd=tmp).split()
    expect((listing[0], listing[1], listing[2], listing[-1]), ("-rw-r--r--", "0/0", "5", "f.txt"),
           "tar tvf")
    raw = read(tmp, "p.tar")
    expect(raw[:14], b"././@PaxHeader", "first block is a pax header")
    expect(raw[512:527], "15 path=ə.txt\n".encode(), "pax record")
    expect(raw.count(b"././@PaxHeader"), 2, "pax headers for ə.txt and the 101-byte name")
    expect(f"111 path={long_name}\n".encode() in raw, True, "record of the long name")
    with tarfile.open(os.path.join(tmp, "p.tar")) as t:
        expect([m.name for m in t.getmembers()], ["ə.txt", long_name, "a" * 100], "tarfile")
        expect(t.extractfile(long_name).read(), b"long", "data")
    expect(tool("tar", "tf", "p.tar", cwd=tmp).splitlines(), ["ə.txt", long_name, "a" * 100],
           "tar tf")
    expect(read(tmp, "a.TGZ")[:2], b"\x1f\x8b", "gzip by name")
    for name in ["a.tar.xz", "a.TBZ", "a.bz2"]:
        expect(os.path.exists(os.path.join(tmp, name)), False, name)


def case_tar_read(binary, tmp):
    """Archives made by GNU tar: GNU long names, ustar prefixes, pax, gzip."""
    deep = "/".join(["qovluq" + str(i) for i in range(12)])
    write(tmp, f"{deep}/fayl.txt", "dərin")
    write(tmp, "ə" * 60 + ".txt", "ə")
    write(tmp, "d/x", "x")
    tool("tar", "--format=gnu", "-cf", "gnu.tar", deep, cwd=tmp)
    tool("tar", "--format=ustar", "-cf", "ustar.tar", f"{deep}/fayl.txt", cwd=tmp)
    tool("tar", "--format=pax", "-cf", "pax.tar", "ə" * 60 + ".txt", cwd=tmp)
    tool("tar", "-czf", "gz.tar", "d", cwd=tmp)
    write(tmp, "bz.tar", b"BZh91AY&SY")
    write(tmp, "xz.tar", b"\xfd7zXZ\x00\x00")
    write(tmp, "sıfır.tar", bytes(100))
    write(tmp, "boş.tar", b"")
    write(tmp, "mətn.tar", "salam")
    data = bytearray(read(tmp, "ustar.tar"))
    data[10] ^= 1
    write(tmp, "pis.tar", bytes(data))
    data = bytearray(read(tmp, "ustar.tar"))
    write(tmp, "qısa.tar", bytes(data[:515]))
    out, err, code = run(binary, tmp, '''
funksiya adlar(a)
    qaytar sıxma.tarSiyahı(a).çevir(m => "{m["ad"]}:{m["ölçü"]}:{m["qovluq"]}")
son
hər a üçün ["gnu.tar", "ustar.tar", "pax.tar", "gz.tar", "sıfır.tar"] içində
    yoxla(() => adlar(a))
son
hər a üçün ["bz.tar", "xz.tar", "boş.tar", "mətn.tar", "pis.tar", "qısa.tar", "yox.tar"] içində
    yoxla(() => sıxma.tarSiyahı(a))
son
''')
    expect(err, "", "stderr")
    expect(lines(out), [
        f'["{deep}:0:doğru", "{deep}/fayl.txt:6:yanlış"]',
        f'["{deep}/fayl.txt:6:yanlış"]',
        f'["{"ə" * 60}.txt:2:yanlış"]',
        '["d:0:doğru", "d/x:1:yanlış"]',
        "[]",
        "SıxmaXətası SRV-R005 bz2/xz sıxılmış tar bu platformada dəstəklənmir — gzip (.tar.gz) işlədin",
        "SıxmaXətası SRV-R005 bz2/xz sıxılmış tar bu platformada dəstəklənmir — gzip (.tar.gz) işlədin",
        'SıxmaXətası SRV-R005 "boş.tar" tar arxivi deyil və ya pozulub',
        'SıxmaXətası SRV-R005 "mətn.tar" tar arxivi deyil və ya pozulub',
        'SıxmaXətası SRV-R005 "pis.tar" tar arxivi deyil və ya pozulub',
        'SıxmaXətası SRV-R005 "qısa.tar" tar arxivi deyil və ya pozulub',
        'FaylTapılmadıXətası SRV-R009 "yox.tar" tapılmadı',
    ], "stdout")


def case_round_trip(binary, tmp):
    """zipAç and tarAç into a folder that does not exist yet give the tree back."""
    make_proje(tmp)
    out, err, code = run(binary, tmp, '''
yaz(sıxma.zipYarat("p.zip", "proje"), sıxma.zipAç("p.zip", "çıxış/yeni"))
yaz(sıxma.tarYarat("p.tar.gz", "proje"), sıxma.tarAç("p.tar.gz", "çıxış/tar"))
yaz(sıxma.tarYarat("c.tar", ["proje/alt/c.txt", "proje/A.txt"]), sıxma.tarAç("c.tar"))
''')
    expect(err, "", "stderr")
    names = '["proje/A.txt", "proje/alt/c.txt", "proje/b.txt"]'
    expect(lines(out), [f"3 {names}", f"3 {names}", '2 ["c.txt", "A.txt"]'], "stdout")
    shutil.rmtree(os.path.join(tmp, "proje/boş"))  # empty folders are not members
    tool("diff", "-r", "proje", "çıxış/yeni/proje", cwd=tmp)
    tool("diff", "-r", "proje", "çıxış/tar/proje", cwd=tmp)
    expect(tool("tar", "-tzf", "p.tar.gz", cwd=tmp).splitlines(),
           ["proje/A.txt", "proje/alt/c.txt", "proje/b.txt"], "tar -tzf")
    expect(read(tmp, "c.txt"), b"c\n" * 50, "extracted into the current folder")


CASES = cases_of(globals())


if __name__ == "__main__":
    sys.exit(run_cases(CASES))
