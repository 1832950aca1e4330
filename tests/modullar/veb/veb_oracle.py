#!/usr/bin/env python3
"""The web module's outputs read back by Python's own readers.

- Set-Cookie values that `cavab.kuki` writes for random names, values and
  attributes are parsed by http.cookies.SimpleCookie: the name, the value
  after percent-decoding, the path, SameSite, Max-Age and the flags must
  come back as given.
- The bodies of `veb.json` for a table of values, and request bodies that
  the test client sends as JSON, are parsed by json.loads and compared
  with the values Python expects.

    veb_oracle.py --binary PATH
"""

import json
import os
import random
import sys
from http.cookies import SimpleCookie
from urllib.parse import unquote

# ortaq.py sits in the folder of the module tests, toml_csv.py in its
# toml/ group.
MODULE_TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [MODULE_TESTS, os.path.join(MODULE_TESTS, "toml")]
from ortaq import Failure, expect  # noqa: E402
from ortaq import main as run_cases  # noqa: E402
from toml_csv import run_script  # noqa: E402

NAME_CHARS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.!~*'"
VALUE_CHARS = "aəçşğıöü ;=,\"\\/%+&?#@:{}[]xYZ019\t€😀"


def random_cookies(count):
    rng = random.Random(34)
    cookies = []
    for _ in range(count):
        cookie = {
            "ad": "".join(rng.choice(NAME_CHARS) for _ in range(rng.randint(1, 8))),
            "dəyər": "".join(rng.choice(VALUE_CHARS) for _ in range(rng.randint(0, 12))),
        }
        if rng.random() < 0.5:
            cookie["müddət"] = rng.randint(-5, 10**9)
        if rng.random() < 0.5:
            cookie["yol"] = "/" + "".join(rng.choice("abc/") for _ in range(rng.randint(0, 6)))
        if rng.random() < 0.5:
            cookie["yalnızHTTP"] = rng.random() < 0.5
        if rng.random() < 0.5:
            cookie["təhlükəsiz"] = rng.random() < 0.5
        if rng.random() < 0.5:
            cookie["eyniSayt"] = rng.choice(["Strict", "None", "Lax"])
        cookies.append(cookie)
    return cookies


def case_cookies(binary, folder):
    cookies = random_cookies(300)
    with open(os.path.join(folder, "kukilər.json"), "w", encoding="utf-8") as f:
        json.dump(cookies, f, ensure_ascii=False)
    out = run_script(binary, folder, """hər k üçün json.faylOxu("kukilər.json") içində
    dəyişən c = veb.mətn("")
    c.kuki(k["ad"], k["dəyər"], müddət: k.al("müddət"), yol: k.al("yol", "/"),
        yalnızHTTP: k.al("yalnızHTTP", doğru), təhlükəsiz: k.al("təhlükəsiz", yanlış),
        eyniSayt: k.al("eyniSayt", "Lax"))
    yaz(c.başlıq("Set-Cookie"))
son
""")
    lines = out.splitlines()
    expect(len(lines), len(cookies), "cookie count")
    for cookie, line in zip(cookies, lines):
        jar = SimpleCookie()
        jar.load(line)
        expect(list(jar.keys()), [cookie["ad"]], f"name of {line}")
        morsel = jar[cookie["ad"]]
        expect(unquote(morsel.value), cookie["dəyər"], f"value of {line}")
        expect(morsel["path"], cookie.get("yol", "/"), f"path of {line}")
        expect(morsel["samesite"], cookie.get("eyniSayt", "Lax"), f"SameSite of {line}")
        expect(morsel["max-age"], str(cookie["müddət"]) if "müddət" in cookie else "",
               f"Max-Age of {line}")
        expect(bool(morsel["httponly"]), cookie.get("yalnızHTTP", True), f"HttpOnly of {line}")
        expect(bool(morsel["secure"]), cookie.get("təhlükəsiz", False), f"Secure of {line}")


# A script expression and the value Python reads from its web JSON.
JSON_CASES = [
    ('{"a": [1, 2.5], 2: b"hi"}', {"a": [1, 2.5], "2": "aGk="}),
    ("{1, 2}", [1, 2]),
    ("1..3", [1, 2, 3]),
    ("(1, \"x\", boş)", [1, "x", None]),
    ('{1: "a", "1": "b"}', {"1": "b"}),
    ('{boş: 1, doğru: 2, 1.5: 3, (1, 2): 4}', {"None": 1, "True": 2, "1.5": 3, "(1, 2)": 4}),
    ('"ə\\n\\t\\"\\\\/\\u{1}😀"', "ə\n\t\"\\/\u0001😀"),
    ("9223372036854775807 * 1000", 9223372036854775807000),
    ("-0.0", -0.0),
    ("1e300 * 1e300", float("inf")),
    ("1.0", 1.0),
    ('b""', ""),
    ("[[], {}, [[[]]]]", [[], {}, [[[]]]]),
]


def case_json(binary, folder):
    lines = "\n".join(f"yaz(veb.json({expr}).mətnƏt())" for expr, _ in JSON_CASES)
    out = run_script(binary, folder, lines + "\n")
    for (expr, expected), text in zip(JSON_CASES, out.splitlines()):
        expect(json.loads(text), expected, f"web JSON of {expr}: {text}")


def case_client_bodies(binary, folder):
    out = run_script(binary, folder, """dəyişən app = veb.Server()
app.göndər("/", s => s.gövdə())
dəyişən m = veb.sınaq.server(app)
yaz(m.göndər("/", {"a": [1, b"hi", {2}], "ə": "\\"x\\""}).mətnƏt())
yaz(m.göndər("/", [boş, doğru, 1.5]).mətnƏt())
""")
    first, second = out.splitlines()
    expect(json.loads(first), {"a": [1, "aGk=", [2]], "ə": "\"x\""}, "dictionary body")
    expect(json.loads(second), [None, True, 1.5], "list body")


CASES = {
    "kukilər": case_cookies,
    "json": case_json,
    "gövdələr": case_client_bodies,
}

if __name__ == "__main__":
    sys.exit(run_cases(CASES, prefix="sirav-veb-"))
