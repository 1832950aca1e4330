#!/usr/bin/env python3
"""The toml and csv modules against Python's tomllib and csv.

Each case writes its inputs into a fresh temporary folder, runs one script
there with the virtual machine off and with the default (both runs must
agree) and compares what the script printed, or the files it wrote, with
what Python reads:

- TOML texts (documents made by small random edits of valid ones, so that
  most of them are broken) through `toml.oxu` and `tomllib.loads`: the same
  tables, or the same message and position;
- the fixture documents of toml_csv/ through `toml.faylOxu` and
  `tomllib.load`, dates and times as their ISO texts;
- `toml.faylYaz` and `csv.faylYaz` output read back by `tomllib.load` and
  `csv.DictReader`;
- random CSV texts (quotes, CR, LF, CR LF, several delimiters, multi-byte
  characters; no NUL, which Python accepts) through `csv.oxu` without a
  header and `csv.reader(..., strict=True)`: the same records or the same
  error;
- the "avto" delimiter on well-formed CSV against `csv.Sniffer` over the
  first 20 lines;
- windows-1254 and byte-order-marked files through `csv.faylOxu`.

    toml_csv.py --binary PATH [CASE...]
"""

import csv
import datetime
import io
import json
import math
import os
import random
import shutil
import sys
import tomllib

# ortaq.py sits in the folder of the module tests, one above this group.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from ortaq import Failure, run_twice  # noqa: E402
from ortaq import main as run_cases  # noqa: E402

TIMEOUT = 120
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "toml_csv")


def run_script(binary, folder, script):
    """Runs the script in `folder` twice; returns its standard output."""
    with open(os.path.join(folder, "t.srv"), "w", encoding="utf-8") as f:
        f.write(script)
    out, err, code = run_twice(binary, "t.srv", lambda vm: folder, TIMEOUT)
    if code != 0 or err:
        raise Failure(f"status {code}, stderr:\n{err[:2000]}")
    return out


def run_over_cases(binary, folder, cases, call):
    """Prints, for each case, ["ok", value] or ["err", kind, message]."""
    with open(os.path.join(folder, "cases.json"), "w", encoding="utf-8") as f:
        json.dump(cases, f)
    out = run_script(binary, folder, f'''gətir toml
gətir csv
hər c üçün json.faylOxu("cases.json") içində
    cəhd et
        yaz(json.yaz(["ok", {call}]))
    tut (e)
        yaz(json.yaz(["err", e.tip, e.mesaj]))
    son
son
''')
    return [json.loads(line) for line in out.splitlines()]


def compare_all(cases, got, expected, what):
    bad = [(c, g, e) for c, g, e in zip(cases, got, expected) if g != e]
    if len(got) != len(expected):
        raise Failure(f"{what}: {len(got)} results for {len(expected)} cases")
    if bad:
        shown = "\n".join(f"case {c!r}\n  expected {e!r}\n  actual   {g!r}" for c, g, e in bad[:5])
        raise Failure(f"{what}: {len(bad)} of {len(cases)} differ\n{shown}")


def plain_toml(value):
    """tomllib's value with dates and times as texts and floats by repr."""
    if isinstance(value, dict):
        return {k: plain_toml(v) for k, v in value.items()}
    if isinstance(value, list):
        return [plain_toml(v) for v in value]
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        return value.isoformat()
    return plain_float(value)


def plain_float(value):
    if isinstance(value, dict):
        return {k: plain_float(v) for k, v in value.items()}
    if isinstance(value, list):
        return [plain_float(v) for v in value]
    if isinstance(value, float):
        return "nan" if math.isnan(value) else ["float", repr(value)]
    return value


def expected_toml(text):
    try:
        return ["ok", plain_toml(tomllib.loads(text))]
    except tomllib.TOMLDecodeError as e:
        return ["err", "TOMLXətası", f"TOML pozulub: {e}"]


def got_plain(results):
    return [["ok", plain_float(r[1])] if r[0] == "ok" else r for r in results]


# --- TOML ---------------------------------------------------------------------------

TOML_SEEDS = [
    "a = 1\nb = 'x'\n[t]\nc = 2.5\n[[arr]]\nx = 1\n[[arr]]\nx = 2\n[arr.sub]\ny = 3\n",
    'title = "TOML \\u00e9 \\U0001F600 \\t"\n[owner]\nname = "Tom"\ndob = 1979-05-27T07:32:00-08:00\n',
    "s = '''\nline1\nline2'''\nm = \"\"\"\\\n   a \\\n  b\"\"\"\n",
    "n = [1, 2, [3, 4], {a = 1, b.c = 2}]\nx = 0x_ff\ny = 0o17\nz = 0b101\nf = 1e3\ng = -0.0\n"
    "h = +inf\ni = nan\n",
    "a.b.c = 1\na.b.d = 2\n[a.e]\nf = 3\n# comment\n\"q k\".'l' = true\n",
    "d1 = 1979-05-27\nd2 = 07:32:00.999999999\nd3 = 1979-05-27 07:32:00Z\n"
    "d4 = 1979-05-27t07:32:00.1+05:30\nd5 = 2024-02-29\n",
    "arr = [\n  1, # c\n  2,\n]\nt = {}\n[x.y.z]\n[x]\nw = 1\n",
    "int = 1_000\nbig = 123456789012345678901234567890\nneg = -9223372036854775809\n"
    "f = 6.626e-34\nf2 = 1e400\nə = 'ş'\n",
]
TOML_EDITS = list("[]{}=.,'\"#\n \t\\abtf0123456789-+:_eExZuUğ\r") + [
    "\x7f", "\x01", "'''", '"""', "[[", "]]", "\r\n"]


def mutate(text, rng):
    chars = list(text)
    for _ in range(rng.randint(1, 4)):
        i = rng.randint(0, len(chars))
        op = rng.random()
        if op < 0.4 and chars:
            del chars[min(i, len(chars) - 1)]
        elif op < 0.8:
            chars.insert(i, rng.choice(TOML_EDITS))
        elif chars:
            chars[min(i, len(chars) - 1)] = rng.choice(TOML_EDITS)
    return "".join(chars)


def case_toml_tomllib(binary, tmp):
    """Edited documents: the same tables, or the same message and place."""
    rng = random.Random(33)
    cases = TOML_SEEDS + [mutate(rng.choice(TOML_SEEDS), rng) for _ in range(3000)]
    got = got_plain(run_over_cases(binary, tmp, cases, "toml.oxu(c)"))
    compare_all(cases, got, [expected_toml(c) for c in cases], "toml.oxu")


def case_toml_fixtures(binary, tmp):
    """The fixture documents through toml.faylOxu, as tomllib.load reads them."""
    names = sorted(n for n in os.listdir(FIXTURES) if n.endswith(".toml"))
    for name in names:
        shutil.copy(os.path.join(FIXTURES, name), tmp)
    got = got_plain(run_over_cases(binary, tmp, names, "toml.faylOxu(c)"))
    expected = []
    for name in names:
        with open(os.path.join(FIXTURES, name), "rb") as f:
            expected.append(["ok", plain_toml(tomllib.load(f))])
    compare_all(names, got, expected, "toml.faylOxu")


def case_toml_write(binary, tmp):
    """toml.faylYaz of tables, lists and arrays of tables read back by tomllib."""
    run_script(binary, tmp, '''gətir toml
sinif Nöqtə
    qurucu(x, y)
        özü.x = x
        özü.y = y
    son
son
dəyişən v = {
    "ad": "Sirav \\"dil\\"\\t\\u{1}ə", "boş_açar": boş, 1: "bir", "a.b": [1, 2.5, -0.0, 1e300],
    "böyük": 2 ** 70, "dəst": (1, "x"), "iç": {"c": {"d": {"e": doğru}}, "f": [[1], []]},
    "massiv": [{"n": 1, "alt": {"k": "v"}}, {"n": 2, "siyahı": [{"m": 1}]}],
    "qarışıq": [{"a": 1}, 2], "nöqtə": Nöqtə(1, 2), "boş_lüğət": {}, "": "boş açar"
}
toml.faylYaz("v.toml", v)
''')
    with open(os.path.join(tmp, "v.toml"), "rb") as f:
        got = tomllib.load(f)
    expected = {
        "ad": "Sirav \"dil\"\t\x01ə", "1": "bir", "a.b": [1, 2.5, -0.0, 1e300],
        "böyük": 2 ** 70, "dəst": [1, "x"], "iç": {"c": {"d": {"e": True}}, "f": [[1], []]},
        "massiv": [{"n": 1, "alt": {"k": "v"}}, {"n": 2, "siyahı": [{"m": 1}]}],
        "qarışıq": [{"a": 1}, 2], "nöqtə": {"x": 1, "y": 2}, "boş_lüğət": {}, "": "boş açar",
    }
    if plain_float(got) != plain_float(expected):
        raise Failure(f"read back:\nexpected {expected!r}\nactual   {got!r}")


def case_toml_files(binary, tmp):
    """Missing and non-UTF-8 files; a failed write leaves the file as it was."""
    with open(os.path.join(tmp, "latin.toml"), "wb") as f:
        f.write(b"a = '\xfd'\n")
    with open(os.path.join(tmp, "crlf.toml"), "wb") as f:
        f.write(b"\xef\xbb\xbfa = 1\r\nb = [\r\n 2]\r\n")
    with open(os.path.join(tmp, "var.toml"), "wb") as f:
        f.write(b"x = 1\n")
    out = run_script(binary, tmp, '''gətir toml
yaz(toml.faylOxu("crlf.toml"))
hər iş üçün [() => toml.faylOxu("yox.toml"), () => toml.faylOxu("latin.toml"),
             () => toml.faylYaz("var.toml", {"a": [boş]}), () => toml.faylYaz("yox/a.toml", {}),
             () => toml.faylYaz(".", {"a": 1})] içində
    cəhd et
        iş()
    tut (e)
        yaz(e.tip, e.kod, e.mesaj)
    son
son
yaz(toml.faylYaz("yeni.toml", {"a": 1}))
''')
    expected = [
        '{"a": 1, "b": [2]}',
        'FaylTapılmadıXətası SRV-R009 "yox.toml" faylı tapılmadı',
        'KodlaşdırmaXətası SRV-L001 "latin.toml" faylı UTF-8 deyil',
        "TOMLXətası SRV-R005 TOML-da `boş` dəyər yoxdur — açarı buraxın",
        f"GirişÇıxışXətası SRV-R009 {os.strerror(2)} (os error 2)",
        f"GirişÇıxışXətası SRV-R009 {os.strerror(21)} (os error 21)",
        "boş",
    ]
    if out.splitlines() != expected:
        raise Failure(f"stdout:\nexpected {expected!r}\nactual   {out.splitlines()!r}")
    with open(os.path.join(tmp, "var.toml"), "rb") as f:
        if f.read() != b"x = 1\n":
            raise Failure("a failed write changed the file")
    with open(os.path.join(tmp, "yeni.toml"), "rb") as f:
        if f.read() != b"a = 1\n":
            raise Failure("yeni.toml")


# --- CSV ----------------------------------------------------------------------------

CSV_PIECES = ["a", "b", "ş", "1", " ", '"', '""', ",", ";", "\t", "\n", "\r", "\r\n", "x y",
              "ə", '"q"', "\U0001F600"]


def expected_records(text, delimiter):
    try:
        rows = csv.reader(io.StringIO(text, newline=""), delimiter=delimiter, strict=True)
        return ["ok", [r for r in rows if r]]
    except csv.Error as e:
        return ["err", "CSVXətası", f"CSV pozulub: {e}"]


def case_csv_reader(binary, tmp):
    """Random texts without a header: the records of csv.reader, or its error."""
    rng = random.Random(33)
    cases = []
    for _ in range(4000):
        delimiter = rng.choice([",", ";", "\t", "ş", "|"])
        pieces = CSV_PIECES + [delimiter] * 3
        cases.append([
            "".join(rng.choice(pieces) for _ in range(rng.randint(0, 25))), delimiter])
    got = run_over_cases(binary, tmp, cases, "csv.oxu(c[0], ayırıcı: c[1], başlıq: yanlış)")
    compare_all(cases, got, [expected_records(t, d) for t, d in cases], "csv.oxu")


def case_csv_sniffer(binary, tmp):
    """"avto" picks what csv.Sniffer picks from the first 20 lines."""
    rng = random.Random(33)
    fields = ["a", "b1", "", "12", '"x, y"', '"q""q"', "'s'", '"a;b|c"', "x y"]
    cases = []
    for _ in range(1500):
        delimiter = rng.choice([",", ";", "\t", "|"])
        lines = []
        for _ in range(rng.randint(1, 25)):
            joiner = delimiter + rng.choice(["", "", " "])
            lines.append(joiner.join(rng.choice(fields) for _ in range(rng.randint(1, 4))))
        cases.append("\n".join(lines))
    expected = []
    for text in cases:
        sample = "\n".join(text.splitlines()[:20])
        try:
            delimiter = csv.Sniffer().sniff(sample, delimiters=",;\t|").delimiter
        except csv.Error:
            delimiter = ","
        expected.append(expected_records(text, delimiter))
    got = run_over_cases(binary, tmp, cases, 'csv.oxu(c, ayırıcı: "avto", başlıq: yanlış)')
    compare_all(cases, got, expected, "avto")


def case_csv_write(binary, tmp):
    """csv.faylYaz read back by csv.DictReader; the text equals csv.yaz."""
    out = run_script(binary, tmp, '''gətir csv
dəyişən sətirlər = [
    {"ad": "Əli, Vəli", "qeyd": "deyir \\"salam\\"", "say": 3},
    {"ad": "çox\\nsətir\\r\\nmətn", "qeyd": "", "say": 2.5},
    {"ad": " boşluq ", "say": boş, "əlavə": doğru},
]
csv.faylYaz("a.csv", sətirlər, ayırıcı: ";", bom: doğru)
yaz(json.yaz(csv.yaz(sətirlər, ayırıcı: ";", bom: doğru)))
yaz(csv.faylYaz("b.csv", [[1, 2], (3, "x")]))
''')
    text, result = out.split("\n")[:2]
    with open(os.path.join(tmp, "a.csv"), "rb") as f:
        if f.read() != json.loads(text).encode() or result != "boş":
            raise Failure(f"stdout {out!r}")
    with open(os.path.join(tmp, "a.csv"), encoding="utf-8-sig", newline="") as f:
        rows = list(csv.DictReader(f, delimiter=";"))
    expected = [
        {"ad": "Əli, Vəli", "qeyd": 'deyir "salam"', "say": "3", "əlavə": ""},
        {"ad": "çox\nsətir\r\nmətn", "qeyd": "", "say": "2.5", "əlavə": ""},
        {"ad": " boşluq ", "qeyd": "", "say": "", "əlavə": "doğru"},
    ]
    if rows != expected:
        raise Failure(f"DictReader:\nexpected {expected!r}\nactual   {rows!r}")
    with open(os.path.join(tmp, "b.csv"), "rb") as f:
        if f.read() != b"1,2\n3,x\n":
            raise Failure("b.csv")


def case_csv_files(binary, tmp):
    """windows-1254 and byte-order-marked files; a missing file."""
    with open(os.path.join(tmp, "w.csv"), "wb") as f:
        f.write(b"ad\n\xfd\xfe\xf0\n")
    with open(os.path.join(tmp, "hamısı.csv"), "wb") as f:
        f.write(b"x\n" + bytes(range(0x80, 0x100)) + b"\n")
    with open(os.path.join(tmp, "bom.csv"), "wb") as f:
        f.write("\ufeffa,b\r\n1,ş\r\n".encode())
    with open(os.path.join(tmp, "bomsuz.csv"), "wb") as f:
        f.write("a,b\r\n1,ş\r\n".encode())
    out = run_script(binary, tmp, '''gətir csv
yaz(csv.faylOxu("w.csv"))
yaz(csv.faylOxu("hamısı.csv")[0]["x"])
yaz(csv.faylOxu("bom.csv") == csv.faylOxu("bomsuz.csv"), csv.faylOxu("bom.csv"))
cəhd et
    csv.faylOxu("yox.csv")
tut (e)
    yaz(e.tip, e.kod, e.mesaj)
son
''')
    # WHATWG windows-1254: Python's cp1254 where it defines the byte, the
    # byte's own number where it does not.
    high = ""
    for b in range(0x80, 0x100):
        try:
            high += bytes([b]).decode("cp1254")
        except UnicodeDecodeError:
            high += chr(b)
    lines = out.split("\n")
    expected = ['[{"ad": "ışğ"}]', None, 'doğru [{"a": "1", "b": "ş"}]',
                'FaylTapılmadıXətası SRV-R009 "yox.csv" faylı tapılmadı', ""]
    if len(lines) != 5 or lines[0] != expected[0] or lines[2:] != expected[2:]:
        raise Failure(f"stdout {out!r}")
    if lines[1] != high:
        raise Failure(f"windows-1254 row {lines[1]!r}")


CASES = {f.__name__[5:]: f for f in [
    case_toml_tomllib, case_toml_fixtures, case_toml_write, case_toml_files,
    case_csv_reader, case_csv_sniffer,
    case_csv_write, case_csv_files]}


if __name__ == "__main__":
    sys.exit(run_cases(CASES, prefix="sirav-toml-csv-"))
