#!/usr/bin/env python3
"""Crash hunting for sirav-rs: random and adversarial Sirav programs.

The rule being checked: no script input may crash the interpreter, abort it,
make a sanitizer report, escape as a C++ exception or hang. Run it against a
sanitizer build (-DSIRAV_SANITIZE=ON); adding
-DCMAKE_CXX_FLAGS="-D_GLIBCXX_ASSERTIONS -D_GLIBCXX_SANITIZE_VECTOR" also
catches an index past the end of a vector that stays within its capacity,
which plain AddressSanitizer does not see.

  sirav_fuzz.py run BINARY [--seed S] [--count N] [--timeout T] [--keep DIR]
                  [--jobs J] [--mode mix|gen|adv|mut|makro] [--budget SECONDS]
      generate N programs from seed S, run each with the VM off and on and
      through `aac` and `tokenlər`, and keep every program that misbehaves
      (with its output) in DIR. The run stops early, and cleanly, when the
      budget (default 900 seconds; 0 for none) is spent or on Ctrl-C: no new
      program starts, the ones running finish, and the summary counts what
      ran. Modes: programs from the grammar (gen),
      hand-shaped hard cases (adv), test scripts cut and spliced (mut),
      macro definitions and calls in every position (makro), or a mix
  sirav_fuzz.py gen [--seed S] [--count N] --out DIR
      only write the programs
  sirav_fuzz.py reduce BINARY FILE [--timeout T] [--match TEXT]
      shrink a misbehaving program (lines, then tokens) while it still
      misbehaves the same way; prints the result

A program misbehaves when the process dies by a signal, exits with status
101 (an internal fault; other statuses are the script's own, through əsas),
prints a sanitizer report or "terminate called", or runs past the timeout.
Running out of memory is not counted. The same seed always gives the same
programs.
"""

import argparse
import concurrent.futures
import functools
import os
import random
import re
import subprocess
import sys
import signal
import tempfile
import threading
import time

# ---------------------------------------------------------------- generator

NAMES = ["a", "b", "c", "l", "d", "s", "t", "ə", "şəki", "x1", "_y", "İç"]
FUNCS = ["f", "g", "h"]

INT_CORNERS = [
    "0", "1", "2", "3", "7", "-1", "63", "64", "65", "100", "255", "256",
    "9223372036854775807", "9223372036854775808", "(-9223372036854775807 - 1)",
    "4294967296", "4294967295", "2 ** 53", "2 ** 63", "2 ** 64", "10 ** 18",
    "10 ** 30", "-(10 ** 30)", "10 ** 12", "1_000", "0xff", "0b101", "0o17",
    "9007199254740993",
]
FLOAT_CORNERS = [
    "0.0", "-0.0", "0.5", "1.5", "-2.5", "1e308", "1e-308", "5e-324", "1e16",
    "sonsuz", "-sonsuz", "ƏdədDeyil", "9.2e18", "9.3e18", "1e19", "123.456",
]
TEXT_CORNERS = [
    '""', '"a"', '"abc"', '"şəki"', '"ə\\u{301}"', '"\\0"', '"a\\0b"',
    '"\\u{10FFFF}"', '"\\u{1F600}x"', '"İı"', '"\\u{300}"', '"\\t\\n\\r"',
    '"\\e[0m"', "'tək'", 'x"raw\\n{x}"', '"""\n  çox\n  sətir\n  """',
    '"ﬃ"', '"ß"', '"\\u{FEFF}"', '"\\u{200D}"', '"\\xff"', '"{{}}"',
    '"\\{\\}"', "`ə`", "`\\n`",
]
BYTES_CORNERS = ['b""', 'b"ab"', 'b"\\xff\\x00"', 'b"{x}"', 'b"\\u{259}"']
FORMAT_SPECS = [
    "", ">5", "<5", "^5", "*^9", "05", "+", " ", ",", "_", ".2", ".0", ".100",
    "x", "X", "o", "b", "e", "E", "%", "f", ".3f", "#x", "#b", ",.2f",
    ">1000", "0>20", ".1000", "10.5", "d", "s", "z", "?", "-", "=10",
    ">99999999999999999999", ".99999999999999999999", "ə^7", "\\u{301}>4",
    ">-5", "..2", ".e", "10,", "0x", "#", "+#o", "^", "1e3", " >+09.3e",
]
BINOPS = [
    "+", "-", "*", "/", "%", "~/", "**", "&", "|", "^", "<<", ">>", ">>>",
    "==", "!=", "<", ">", "<=", ">=", "<=>", "??", "&&", "||", "və",
    "və ya",
]
COMPOUND = ["=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "?=",
            "~/=", "**=", "<<=", ">>=", "??="]
TYPES = ["tam", "onluq", "mətn", "məntiq", "siyahı", "lüğət", "dəst", "tam?",
         "kortej", "bayt", "mətn | tam", "siyahı[tam]", "simvol", "istənilən", "heç"]
ERROR_KINDS = ["Xəta", "TipXətası", "DəyərXətası", "İndeksXətası",
               "BölməXətası", "DaşmaXətası", "StekDaşmaXətası", "DaxiliXəta",
               "Atılan", "KritikXəta", "AçarXətası"]


class Gen:
    def __init__(self, rnd):
        self.r = rnd
        self.depth = 0
        self.loop_depth = 0
        self.func_depth = 0
        self.labels = []

    def pick(self, seq):
        return self.r.choice(seq)

    def chance(self, p):
        return self.r.random() < p

    # ---- expressions

    def literal(self):
        k = self.r.random()
        if k < 0.35:
            return self.pick(INT_CORNERS)
        if k < 0.5:
            return self.pick(FLOAT_CORNERS)
        if k < 0.7:
            return self.pick(TEXT_CORNERS)
        if k < 0.75:
            return self.pick(BYTES_CORNERS)
        return self.pick(["boş", "doğru", "yanlış", "[]", "{}", "()", "(1,)"])

    def name(self):
        return self.pick(NAMES)

    def expr(self, budget=3):
        if budget <= 0 or self.chance(0.25):
            return self.literal() if self.chance(0.5) else self.name()
        b = budget - 1
        k = self.r.randrange(26)
        e = self.expr
        if k == 0:
            return f"{e(b)} {self.pick(BINOPS)} {e(b)}"
        if k == 1:
            return f"({e(b)} {self.pick(BINOPS)} {e(b)})"
        if k == 2:
            return f"{self.pick(['-', '+', '!', '~', 'deyil '])}{e(b)}"
        if k == 3:
            items = ", ".join(self.item(b) for _ in range(self.r.randrange(4)))
            return f"[{items}]"
        if k == 4:
            n = self.r.randrange(4)
            items = ", ".join(f"{e(b)}: {e(b)}" for _ in range(n))
            if self.chance(0.2):
                items += (", " if items else "") + f"...{e(b)}"
            return "{" + items + "}"
        if k == 5:
            items = ", ".join(e(b) for _ in range(1 + self.r.randrange(3)))
            return "{" + items + "}"
        if k == 6:
            n = self.r.randrange(4)
            items = ", ".join(e(b) for _ in range(n))
            return f"({items}{',' if n == 1 else ''})"
        if k == 7:
            return f"{self.atom(b)}[{self.atom(b)}]"
        if k == 8:
            lo = self.atom(b) if self.chance(0.7) else ""
            hi = self.atom(b) if self.chance(0.7) else ""
            op = self.pick(["..", "..<"])
            return f"{self.atom(b)}[{lo}{op}{hi}]"
        if k == 9:
            op = self.pick(["..", "..<"])
            step = f" addım {e(b)}" if self.chance(0.3) else ""
            return f"({e(b)}{op}{e(b)}{step})"
        if k == 10:
            return self.template(b)
        if k == 11:
            src = e(b)
            cond = f" əgər {e(b)}" if self.chance(0.3) else ""
            form = self.r.randrange(3)
            if form == 0:
                return f"[{e(b)} üçün {self.name()} içində {src}{cond}]"
            if form == 1:
                return "{" + f"{e(b)} üçün {self.name()} içində {src}{cond}" + "}"
            return "{" + f"{e(b)}: {e(b)} üçün {self.name()} içində {src}{cond}" + "}"
        if k == 12:
            return f"əgər {e(b)} onda {e(b)} yoxsa {e(b)} son"
        if k == 13:
            p = self.name()
            return f"(({p}) => {e(b)})({e(b)})"
        if k == 14:
            return f"{self.pick(FUNCS)}({self.args(b)})"
        if k == 15:
            return f"{self.atom(b)}?.{self.pick(['ad', 'mesaj', 'kod', 'tip', 'x', '0'])}"
        if k == 16:
            return f"({e(b)} kimi{self.pick(['', '?'])} {self.pick(TYPES)})"
        if k == 17:
            return f"({e(b)} tipidir {self.pick(TYPES)})"
        if k == 18:
            return f"({e(b)} {self.pick(['boşdur', 'boş deyil'])})"
        if k == 19:
            return f"{e(b)} içindədir {e(b)}"
        if k == 20:
            return f"{e(b)} |> (({self.name()}) => {e(b)})"
        if k == 21:
            return f"{self.atom(b)}!"
        if k == 22:
            return f"{self.pick(['yaz', 'yazSətirsiz', 'yazXəta'])}({self.args(b)})"
        if k == 23:
            return f"{self.atom(b)}({self.args(b)})"
        if k == 24:
            return f"{self.atom(b)}.{self.pick(['uzunluq', 'ad', 'əlavə', 'x', '0', 'tip', 'mesaj'])}"
        return f"{self.pick(['kv', 'bir', 'cüt', 'boşm'])}!({', '.join(e(b) for _ in range(self.r.randrange(3)))})"

    def atom(self, b):
        """An operand for a postfix form: compound expressions get parentheses."""
        x = self.expr(b)
        if re.fullmatch(r"[\w.\"]+", x):
            return x
        return f"({x})"

    def item(self, b):
        if self.chance(0.15):
            return "..." + self.expr(b)
        return self.expr(b)

    def args(self, b):
        parts = [self.expr(b) for _ in range(self.r.randrange(4))]
        if self.chance(0.2):
            parts.append("..." + self.expr(b))
        if self.chance(0.2):
            parts.append(f"{self.name()}: {self.expr(b)}")
        if self.chance(0.1):
            parts.append("**" + self.expr(b))
        return ", ".join(parts)

    def template(self, b):
        out = '"'
        for _ in range(1 + self.r.randrange(3)):
            if self.chance(0.4):
                out += self.pick(["a", "ş", " ", "\\n", "\\{", "ə\\u{301}"])
            else:
                inner = self.expr(b).replace("\n", " ")
                if '"' in inner and self.chance(0.5):
                    inner = self.name()
                spec = self.pick(FORMAT_SPECS)
                out += "{" + inner + (":" + spec if spec and self.chance(0.6) else "") + "}"
        return out + '"'

    # ---- statements

    def block(self, ind, n=None):
        if n is None:
            n = 1 + self.r.randrange(3)
        self.depth += 1
        lines = [self.stmt(ind) for _ in range(n)] if self.depth < 5 else [ind + "yaz(1)"]
        self.depth -= 1
        return "\n".join(lines)

    def binding(self):
        k = self.r.random()
        if k < 0.6:
            return self.name()
        if k < 0.8:
            return f"{self.name()}, {self.name()}"
        if k < 0.9:
            return f"({self.name()}, ...{self.name()})"
        return f"{self.name()}, ...{self.name()}, {self.name()}"

    def stmt(self, ind=""):
        I = ind + "  "
        e = self.expr
        k = self.r.randrange(34)
        if k < 4:
            kw = self.pick(["dəyişən", "dəyişən", "sabit", "dəyişməz"])
            tp = f": {self.pick(TYPES)}" if self.chance(0.2) else ""
            return f"{ind}{kw} {self.binding()}{tp} = {e()}"
        if k < 8:
            tgt = self.target()
            if self.chance(0.2):
                tgt += ", " + self.target()
            vals = e()
            if self.chance(0.2):
                vals += ", " + e()
            return f"{ind}{tgt} {self.pick(COMPOUND)} {vals}"
        if k == 8:
            return f"{ind}{self.target()}{self.pick(['++', '--'])}"
        if k < 12:
            return f"{ind}yaz({self.args(2)})"
        if k == 12:
            s = f"{ind}əgər {e(2)} onda\n{self.block(I)}\n"
            if self.chance(0.5):
                s += f"{ind}yoxsa əgər {e(2)} onda\n{self.block(I)}\n"
            if self.chance(0.5):
                s += f"{ind}yoxsa\n{self.block(I)}\n"
            return s + f"{ind}son"
        if k == 13:
            return self.loop(ind, "hər")
        if k == 14:
            return self.loop(ind, "təkrarla")
        if k == 15:
            return self.loop(ind, "nə qədər ki")
        if k == 16:
            s = f"{ind}cəhd et\n{self.block(I)}\n"
            for _ in range(self.r.randrange(3)):
                head = self.pick(["(e)", f"(e: {self.pick(ERROR_KINDS)})",
                                  f"(e: {self.pick(ERROR_KINDS)} | {self.pick(ERROR_KINDS)})",
                                  "e", ""])
                guard = f" əgər {e(1)}" if self.chance(0.2) else ""
                s += f"{ind}tut {head}{guard}\n{self.block(I)}\n"
            if self.chance(0.4):
                s += f"{ind}nəhayət\n{self.block(I)}\n"
            return s + f"{ind}son"
        if k == 17:
            return self.select(ind)
        if k == 18:
            return self.function(ind)
        if k == 19:
            if self.loop_depth and self.chance(0.8):
                word = self.pick(["dayan", "davam et"])
                if self.labels and self.chance(0.4):
                    word += " " + self.pick(self.labels)
                return f"{ind}{word}"
            return f"{ind}{self.pick(['dayan', 'davam et', 'keç', 'ver 1', 'dayan xarici'])}"
        if k == 20:
            if self.func_depth or self.chance(0.2):
                vals = ", ".join(e(2) for _ in range(self.r.randrange(3)))
                return f"{ind}qaytar {vals}".rstrip()
            return f"{ind}gecikdir yaz({e(1)})"
        if k == 21:
            return f"{ind}at {e(2)}" if self.chance(0.7) else f"{ind}at"
        if k == 22:
            return f"{ind}gecikdir {e(2)}"
        if k == 23:
            msg = f", {e(1)}" if self.chance(0.5) else ""
            return f"{ind}iddia {e(2)}{msg}"
        if k == 24:
            return f"{ind}təmin {e(2)} yoxsa\n{self.block(I)}\n{ind}son"
        if k == 25:
            return f"{ind}global {self.name()}"
        if k == 26:
            return f"{ind}istifadə {self.name()} = {e(2)}\n{self.block(I)}\n{ind}son"
        if k == 27:
            items = ", ".join((f"{self.name()} = " if self.chance(0.6) else "") + e(2)
                              for _ in range(1 + self.r.randrange(2)))
            word = self.pick(["varsa", "yoxdursa"])
            s = f"{ind}{word} {items} onda\n{self.block(I)}\n"
            if word == "varsa" and self.chance(0.4):
                s += f"{ind}yoxsa\n{self.block(I)}\n"
            return s + f"{ind}son"
        if k == 28:
            return f"{ind}{e(3)}"
        if k == 29:
            args = ", ".join(self.expr(1) for _ in range(self.r.randrange(3)))
            obj = self.pick(["l", "d", "a.b", "s.t.x"])
            suffix = self.pick(["a", "ə", "nı", "dan", "i", "yə"])
            verb = self.pick(["əlavə", "qoy", "sil", "çap"])
            return f"{ind}{args} {obj}-{suffix} {verb}{self.pick(['', ' et'])}"
        if k == 30:
            return f"{ind}{self.pick(['oxu()', 'oxuTam()', 'oxuHamısı()', 'oxuMəntiq()', 'oxuOnluq()'])}"
        if k == 31:
            if self.chance(0.5):
                return f"{ind}təkrar!({self.pick(['0', '2', '-1', 'boş'])})\n{self.block(I)}\n{ind}son"
            return f"{ind}{self.pick(['hesabla', 'boşm', 'dərin'])}!({self.expr(1)})"
        return f"{ind}yaz({self.template(2)})"

    def target(self):
        k = self.r.random()
        n = self.name()
        if k < 0.5:
            return n
        if k < 0.8:
            return f"{n}[{self.expr(1)}]"
        if k < 0.9:
            return f"{n}[{self.expr(1)}][{self.expr(1)}]"
        return f"{n}.{self.pick(['x', 'ad', 'sınaq'])}"

    def loop(self, ind, kind):
        I = ind + "  "
        label = ""
        if self.chance(0.3):
            label = self.pick(["xarici", "daxili", "L"]) + ": "
        self.loop_depth += 1
        if label:
            self.labels.append(label[:-2])
        if kind == "hər":
            step = f" addım {self.expr(1)}" if self.chance(0.15) else ""
            cond = f" əgər {self.expr(1)}" if self.chance(0.2) else ""
            src = self.expr(2) if self.chance(0.6) else self.name()
            body = self.block(I)
            s = f"{ind}{label}hər {self.binding()} üçün {src}{step} içində{cond}\n{body}\n"
            if self.chance(0.3):
                s += f"{ind}yoxsa\n{self.block(I)}\n"
            s += f"{ind}son"
        elif kind == "təkrarla":
            cnt = self.pick(["0", "1", "3", "-2", "2.5", "doğru", "boş", "-(10 ** 20)", "ƏdədDeyil", "\"3\""])
            ctr = f"{self.name()}, " if self.chance(0.4) else ""
            s = f"{ind}{label}təkrarla {ctr}{cnt} dəfə\n{self.block(I)}\n{ind}son"
        else:
            v = self.pick(["i_", "j_"])
            s = (f"{ind}dəyişən {v} = 0\n{ind}{label}nə qədər ki {v} < {self.r.randrange(6)}\n"
                 f"{I}{v} += 1\n{self.block(I)}\n{ind}son")
        if label:
            self.labels.pop()
        self.loop_depth -= 1
        return s

    def select(self, ind):
        I = ind + "  "
        subj = self.expr(2) if self.chance(0.8) else ""
        s = f"{ind}seç {subj}".rstrip() + "\n"
        for _ in range(self.r.randrange(4)):
            if subj:
                pat = self.pick(["1", "\"a\"", "boş", "_", "1..5", "(a, b)", "[a, ...b]",
                                 "{\"k\": v}", "x", "2, 3", "doğru", "tam", "1.5", "[]"])
            else:
                pat = self.pick(["_", self.expr(1)])
            guard = f" əgər {self.expr(1)}" if self.chance(0.2) else ""
            if self.chance(0.4):
                simple = self.pick([f"yaz({self.args(1)})", "keç", f"{self.name()} = {self.expr(1)}",
                                    "dayan", f"qaytar {self.expr(1)}", f"at {self.expr(1)}"])
                s += f"{I}hal {pat}{guard} -> {simple}\n"
            else:
                fall = f"\n{I}  keç" if self.chance(0.3) else ""
                s += f"{I}hal {pat}{guard}\n{self.block(I + '  ')}{fall}\n"
        if self.chance(0.4):
            s += f"{I}digər hallarda\n{self.block(I + '  ')}\n"
        return s + f"{ind}son"

    def params(self):
        out = []
        seen_default = False
        for _ in range(self.r.randrange(4)):
            n = self.name()
            if n in [p.split()[0].lstrip(".*") for p in out]:
                continue
            if seen_default or self.chance(0.3):
                seen_default = True
                out.append(f"{n} = {self.expr(1)}")
            else:
                out.append(n)
        if self.chance(0.2):
            out.append("...qalan")
        if self.chance(0.1):
            out.append("**adlı")
        return ", ".join(out)

    def function(self, ind):
        I = ind + "  "
        name = self.pick(FUNCS + ["əsas"] if self.chance(0.1) else FUNCS)
        mods = self.pick(["", "", "", "asinxron ", "generator "])
        self.func_depth += 1
        contracts = ""
        if self.chance(0.2):
            contracts = f"{I}tələb {self.expr(1)}\n"
        if self.chance(0.1):
            contracts += f"{I}zəmanət nəticə {self.pick(['==', '!=', '>'])} {self.expr(1)}\n"
        body = self.block(I)
        self.func_depth -= 1
        return f"{ind}{mods}funksiya {name}({self.params()})\n{contracts}{body}\n{ind}son"

    def program(self):
        lines = []
        if self.chance(0.5):
            lines += [
                "makro kv(x) = x * x + x",
                "makro bir(x) = 1",
                "makro cüt(x, y) = [x, y]",
                "makro boşm() = boş",
                "makro hesabla(x)\n  dəyişən t = x\n  yaz(\"{t}\")\nson",
                "makro təkrar(n, iş: blok)\n  təkrarla n dəfə\n    iş\n  son\nson",
                "makro dərin(x)\n  dərin!([x, x])\nson" if self.chance(0.2) else "makro dərin(x)\n  yaz(x)\nson",
            ]
        # a few bindings first, so that names usually exist
        for n in NAMES:
            lines.append(f"dəyişən {n} = {self.literal() if self.chance(0.7) else self.expr(1)}")
        for f in FUNCS:
            if self.chance(0.6):
                lines.append(f"funksiya {f}(p = 1, ...r)\n  qaytar {self.expr(2)}\nson")
        for _ in range(3 + self.r.randrange(10)):
            s = self.stmt("  " if self.chance(0.6) else "")
            if s.startswith("  "):
                lines.append(f"cəhd et\n{s}\ntut (e)\n  yaz(e.tip, e.kod)\nson")
            else:
                lines.append(s)
        return "\n".join(lines) + "\n"


# ---------------------------------------------------------------- adversarial

def adversarial(r):
    """Hand-shaped hard cases with random sizes.

    Recursion that retries itself from a handler («tut» or «nəhayət» calling
    the function again) is left out: it takes 2^1000 steps by its own
    meaning, in any interpreter."""
    n = r.choice([10, 100, 1000, 1001, 5000, 20000, 200000])
    big = r.choice(["10 ** 12", "10 ** 10", "2 ** 62", "2 ** 63", "10 ** 30", "2 ** 40"])
    spec = r.choice(FORMAT_SPECS)
    cases = [
        # recursion through every call form
        f"funksiya f(n)\n  qaytar f(n + 1)\nson\nf(0)\n",
        f"dəyişən f = (n) => f(n + 1)\nf(0)\n",
        f"funksiya f(a = f())\n  qaytar a\nson\nf()\n",
        f"funksiya f(n)\n  qaytar \"{{f(n + 1)}}\"\nson\nf(0)\n",
        f"funksiya f(n)\n  qaytar [f(x) üçün x içində [n]]\nson\nf(0)\n",
        f"funksiya f(n)\n  gecikdir f(n + 1)\n  qaytar n\nson\nf(0)\n",
        f"funksiya f(n)\n  cəhd et\n    f(n + 1)\n  tut (e)\n    yaz(n)\n    at e\n  son\nson\ncəhd et\n  f(0)\ntut (e)\n  yaz(e.tip)\nson\n",
        f"funksiya f(n)\n  tələb f(n + 1)\n  qaytar n\nson\nf(0)\n",
        f"funksiya f(n)\n  zəmanət f(nəticə)\n  qaytar n\nson\nf(0)\n",
        f"@yaddaşla\nfunksiya f(n)\n  qaytar f(n + 1)\nson\nf(0)\n",
        f"funksiya f(...r)\n  qaytar f(...r, 1)\nson\nf()\n",
        f"funksiya f(**a)\n  qaytar f(**a, x: 1)\nson\nf()\n",
        f"funksiya f(n)\n  qaytar n |> f\nson\nf(0)\n",
        f"dəyişən g = boş\ng = () => g()\ng()\n",
        f"funksiya f(n)\n  seç n\n    hal _ -> qaytar f(n + 1)\n  son\nson\nf(0)\n",
        f"funksiya f(n)\n  istifadə r = f(n + 1)\n    yaz(r)\n  son\nson\nf(0)\n",
        f"funksiya f(n)\n  varsa x = f(n + 1) onda\n    yaz(x)\n  son\nson\nf(0)\n",
        # deep data built at run time
        f"dəyişən a = []\ntəkrarla {n} dəfə\n  a = [a]\nson\nyaz(\"{{a}}\".uzunluq)\nyaz(a == a)\n",
        f"dəyişən a = []\ntəkrarla {n} dəfə\n  a = [a]\nson\ndəyişən m = \"{{a:{spec}}}\"\nyaz(1)\n",
        f"dəyişən a = {{}}\ntəkrarla {n} dəfə\n  a = {{\"k\": a}}\nson\nyaz(a == a)\ndəyişən b = {{a: 1}}\n",
        f"dəyişən a = ()\ntəkrarla {n} dəfə\n  a = (a, a)\nson\nyaz(1)\n" if n <= 1000 else
        f"dəyişən a = ()\ntəkrarla {n} dəfə\n  a = (a,)\nson\ndəyişən d = {{a: 1}}\nyaz(d[a])\n",
        f"dəyişən a = {{1}}\ntəkrarla {n} dəfə\n  a = {{(a,)}}\nson\nyaz(a == a)\n",
        # self-containing values
        "dəyişən a = [1]\na[0] = a\nyaz(a)\nyaz(\"{a:>20}\")\ncəhd et\n  yaz(a == [a])\ntut (e)\n  yaz(e.tip)\nson\n"
        "cəhd et\n  dəyişən d = {a: 1}\ntut (e)\n  yaz(e.tip)\nson\ncəhd et\n  yaz(a içindədir a)\ntut (e)\n  yaz(e.tip)\nson\n",
        "dəyişən d = {}\nd[\"ö\"] = d\nyaz(d)\nyaz(d == d)\ndəyişən l = [d, d]\nl[0][\"l\"] = l\nyaz(l)\n"
        "cəhd et\n  yaz(l == [d, d])\ntut (e)\n  yaz(e.tip)\nson\n",
        "dəyişən a = [1]\ndəyişən b = [a]\na[0] = b\nyaz(a, b, (a, b))\ncəhd et\n  yaz(a == b)\ntut (e)\n  yaz(e.tip)\nson\n"
        "hər x üçün a içində\n  yaz(x)\nson\n",
        # huge sizes
        f"cəhd et\n  dəyişən s = \"a\" * {big}\n  yaz(1)\ntut (e)\n  yaz(e.tip, e.kod)\nson\n",
        f"cəhd et\n  dəyişən s = [0] * {big}\n  yaz(1)\ntut (e)\n  yaz(e.tip, e.kod)\nson\n",
        f"cəhd et\n  dəyişən s = [[], {{}}] * {big}\n  yaz(1)\ntut (e)\n  yaz(e.tip, e.kod)\nson\n",
        f"cəhd et\n  dəyişən s = 1 << {big}\n  yaz(1)\ntut (e)\n  yaz(e.tip, e.kod)\nson\n",
        f"cəhd et\n  dəyişən s = -1 << {big}\n  yaz(s >> {big})\ntut (e)\n  yaz(e.tip, e.kod)\nson\n",
        f"cəhd et\n  yaz(7 ** {big})\ntut (e)\n  yaz(e.tip, e.kod)\nson\n",
        f"cəhd et\n  yaz(b\"ab\" * {big})\ntut (e)\n  yaz(e.tip, e.kod)\nson\n",
        f"cəhd et\n  yaz((1, 2) * {big})\ntut (e)\n  yaz(e.tip, e.kod)\nson\n",
        f"cəhd et\n  dəyişən s = \"ab\" * 1000\n  təkrarla 40 dəfə\n    s = s + s\n  son\ntut (e)\n  yaz(e.tip, e.kod)\nson\n",
        f"cəhd et\n  dəyişən l = [1]\n  təkrarla 64 dəfə\n    l = l * 2\n  son\ntut (e)\n  yaz(e.tip, e.kod)\nson\n",
        f"hər x üçün 0..{big} içində\n  əgər x > 3 onda\n    dayan\n  son\n  yaz(x)\nson\n",
        f"hər x üçün -{big}..{big} addım {big} içində\n  yaz(x)\nson\n",
        f"hər x üçün 9223372036854775800..(2 ** 64) addım {r.choice(['1', '3', '2 ** 62', '2 ** 70'])} içində\n"
        f"  yaz(x)\n  əgər x > 9223372036854775807 + 3 onda\n    dayan\n  son\nson\n",
        f"hər x üçün (9223372036854775807 - 2)..9223372036854775807 addım {r.choice(['1', '2', '-1', '9223372036854775807'])} içində\n  yaz(x)\nson\n",
        f"hər x üçün (-9223372036854775807 - 1)..(-9223372036854775807 + 1) addım -1 içində\n  yaz(x)\nson\n",
        f"hər x üçün 5..(-9223372036854775807 - 1) addım (-9223372036854775807 - 1) içində\n  yaz(x)\nson\n",
        f"hər x üçün 0..10 addım 9223372036854775807 içində\n  yaz(x)\nson\nhər x üçün 0..<-10 addım -9223372036854775807 içində\n  yaz(x)\nson\n",
        f"yaz((0..{big})[{r.choice(['-1', '0', '10 ** 30', big])}..])\n",
        f"dəyişən r = 1..{big}\nyaz(r, r[-1], r[..3])\n",
        f"təkrarla i, {big} dəfə\n  əgər i > 2 onda\n    dayan\n  son\nson\nyaz(1)\n",
        # integer corners
        "dəyişən m = -9223372036854775807 - 1\n"
        "hər op üçün [(a, b) => a ~/ b, (a, b) => a % b, (a, b) => a * b, (a, b) => a - b, (a, b) => a + b,"
        " (a, b) => a << b, (a, b) => a >> b, (a, b) => a >>> b, (a, b) => a ** b, (a, b) => a / b,"
        " (a, b) => a & b, (a, b) => a | b, (a, b) => a ^ b] içində\n"
        "  hər y üçün [-1, 0, 1, 63, 64, -64, m, 9223372036854775807, 2 ** 64, -(2 ** 64), 10 ** 30, 0.5, -0.0, sonsuz, ƏdədDeyil] içində\n"
        "    cəhd et\n      yazSətirsiz(op(m, y), op(y, m), op(y, -1), op(9223372036854775807, y), \"\")\n"
        "    tut (e)\n      yazSətirsiz(e.kod, \"\")\n    son\n  son\nson\nyaz()\n",
        "dəyişən m = -9223372036854775807 - 1\nyaz(-m, ~m, m * -1, m ~/ -1, m % -1, -(-m), m - 1, m + m, m ** 2, 2 ** 63 - 1 + 1)\n"
        "dəyişən x = m\nx--\nyaz(x)\nx = 9223372036854775807\nx++\nyaz(x)\nx *= -1\nx -= 2\nyaz(x)\nx ~/= -1\nyaz(x)\n",
        # slicing
        f"dəyişən l = [1, 2, 3, 4, 5]\nhər (a, b) üçün [(-{big}, {big}), ({big}, -{big}), (-1, -{big}), (2 ** 63, boş), (-(2 ** 64), 2)] içində\n"
        f"  cəhd et\n    yaz(l[a..b], l[a..<b], \"şəkil\"[a..b], (1, 2, 3)[a..b], b\"abc\"[a..b])\n  tut (e)\n    yaz(e.kod)\n  son\nson\n",
        "dəyişən l = [1, 2, 3]\nyaz(l[..], l[-1..-3], l[3..], l[..-4], l[-4..-5], l[9223372036854775807..], l[..9223372036854775807], l[(-9223372036854775807 - 1)..])\n",
        f"dəyişən s = \"ə\\u{{301}}ş\\0🙂\"\nhər i üçün -6..6 içində\n  cəhd et\n    yaz(s[i], s[i..], s[..i])\n  tut (e)\n    yaz(e.kod)\n  son\nson\n",
        # formats
        f"hər v üçün [0, -1, 2 ** 70, -(2 ** 70), 1.5, -0.0, sonsuz, ƏdədDeyil, 1e308, 5e-324, \"ə\\u{{301}}\", \"\", boş, doğru, [1], {{1: 2}}, b\"x\", (1,), 1..3] içində\n"
        f"  cəhd et\n    yaz(\"[{{v:{spec}}}]\")\n  tut (e)\n    yaz(e.tip, e.kod)\n  son\nson\n",
        # mutation during iteration
        "dəyişən l = [1, 2, 3]\nhər x üçün l içində\n  l = l + [x]\n  əgər x > 50 onda\n    dayan\n  son\nson\nyaz(l)\n",
        "dəyişən l = [1, 2, 3]\nhər i, x üçün l içində\n  l[i] = [l]\nson\nyaz(l)\n",
        "dəyişən l = [1, 2, 3]\nhər x üçün l içində\n  l[0] = 9\n  l[-1] = l\n  yaz(x)\nson\n",
        "dəyişən d = {\"a\": 1, \"b\": 2}\nhər k, v üçün d içində\n  d[k + k] = v\n  d[\"a\"] = d\nson\nyaz(d)\n",
        "dəyişən d = {1: 1}\nhər k üçün d içində\n  təkrarla i, 100 dəfə\n    d[i] = i\n  son\nson\nyaz(d)\n",
        "dəyişən s = {1, 2}\nhər x üçün s içində\n  s = s | {x + 1}\nson\nyaz(s)\n",
        "dəyişən l = [[1], [2]]\nhər (a) üçün l içində\n  l[0][0] = l\n  l[1] = 5\nson\nyaz(l)\n",
        "dəyişən l = [1, 2]\ndəyişən c = [x üçün x içində l əgər (əgər yanlış onda 1 yoxsa doğru son)]\nl[0] = l\nyaz([y üçün y içində l])\n",
        # generators, classes, modules: not built yet, must fail cleanly
        "generator funksiya g()\n  ver 1\n  ver 2\nson\nhər x üçün g() içində\n  yaz(x)\nson\n",
        "sinif A\n  qurucu(x)\n    özü.x = x\n  son\nson\ndəyişən a = yeni A(1)\nyaz(a.x)\n",
        "gətir json\nyaz(json)\ngətir \"yoxdur.srv\"\n",
        "gətir \"/dev/zero\"\n",
        "gətir \"/etc/passwd\"\n",
        "gətir \".\"\n",
        "gətir \"\"\n",
        "asinxron funksiya f()\n  qaytar 1\nson\nyaz(gözlə f())\n",
        "yaz([1, 2].uzunluq(), \"a\".böyük(), {1: 2}.açarlar())\n",
        # labels, jumps in odd places
        "dayan\n", "davam et\n", "keç\n", "qaytar 5\n", "ver\n",
        "xarici: hər x üçün 1..3 içində\n  funksiya f()\n    dayan xarici\n  son\n  f()\nson\n",
        "hər x üçün 1..3 içində\n  dəyişən f = () => blok\n    davam et\n  son\n  f()\nson\n",
        "xarici: hər x üçün 1..2 içində\n  dayan yox\nson\n",
        "funksiya f()\n  dayan\nson\nhər x üçün 1..3 içində\n  f()\nson\n",
        "seç 1\n  hal 1\n    keç\nson\nyaz(1)\n",
        "seç 1\n  hal 1 -> keç\n  hal 2 -> keç\nson\nyaz(1)\n",
        "seç 1\n  hal 1\n    dayan\nson\n",
        "hər x üçün 1..3 içində\n  seç x\n    hal 1\n      davam et\n    hal 2\n      dayan\n  son\n  yaz(x)\nson\n",
        "hər x üçün [1] içində\n  gecikdir yaz(x)\n  gecikdir dayan\nson\n",
        "funksiya f()\n  hər x üçün 1..3 içində\n    gecikdir yaz(x)\n  son\n  qaytar 1\nson\nyaz(f())\n",
        "funksiya f()\n  təkrarla 100000 dəfə\n    gecikdir 1\n  son\nson\nf()\nyaz(1)\n",
        "gecikdir qaytar 1\n",
        "funksiya f()\n  gecikdir at \"x\"\n  at \"y\"\nson\ncəhd et\n  f()\ntut (e)\n  yaz(e)\nson\n",
        "istifadə r = 5\n  yaz(r)\nson\nistifadə r = boş\n  yaz(r)\nson\nistifadə r = 1 / 0\n  yaz(r)\nson\n",
        "istifadə r = [1], q = r\n  at r\nson\n",
        "global x\nx = 1\nyaz(x)\nfunksiya f()\n  global x\n  x += 1\nson\nf()\nyaz(x)\nfunksiya g()\n  global yox_ad\n  yaz(yox_ad)\nson\ng()\n",
        "funksiya əsas(a, b)\n  yaz(a, b)\nson\n",
        "funksiya əsas(...a)\n  yaz(a)\n  qaytar -1\nson\n",
        "funksiya əsas()\n  qaytar (-9223372036854775807 - 1)\nson\n",
        "funksiya əsas()\n  qaytar 1.5\nson\n",
        "funksiya əsas()\n  at \"x\"\nson\n",
        "funksiya əsas()\n  əsas()\nson\n",
        "generator funksiya əsas()\n  ver 1\nson\n",
        "əsas = (x) => x\n",
        "dəyişən əsas = boş\n",
        "funksiya əsas(a = 1 / 0)\n  qaytar a\nson\n",
        "funksiya əsas(*, a)\n  qaytar a\nson\n",
        # input at EOF
        "yaz(oxu(), oxuTam(), oxuOnluq(), oxuMəntiq(), oxuHamısı())\n",
        "təkrarla 5 dəfə\n  yaz(oxuHamısı())\nson\n",
        "cəhd et\n  oxuTam(\"\", 3)\ntut (e)\n  yaz(e.tip)\nson\ncəhd et\n  yaz(oxuTam(\"\", -1))\ntut (e)\n  yaz(e.tip)\nson\n",
        "yaz(oxu(" + r.choice(["[1]", "{}", "boş", '"\\0"', big]) + "))\n",
        # assignments and destructuring
        "dəyişən a, ...b, c = \"ə\\u{301}\"\nyaz(a, b, c)\n",
        "dəyişən (a, (b, (c, (d, e)))) = [1, [2, [3, [4, 5]]]]\nyaz(a, b, c, d, e)\n",
        "dəyişən {a, b: (c, d)} = {\"a\": 1, \"b\": [2, 3]}\nyaz(a, c, d)\n",
        "dəyişən l = [1]\nl[0], l = 2, 3\nyaz(l)\n",
        "dəyişən l = [1]\nl, l[0] = [5], 3\nyaz(l)\n",
        "dəyişən d = {}\nd[d] = 1\n",
        "dəyişən l = [0]\nl[l[0]] = l\nl[0][0][0][0] = 5\nyaz(l)\n",
        "dəyişən l = [[0]]\nl[0][0] += l\nyaz(l)\n",
        "dəyişən s = \"abc\"\ns[0] += \"x\"\n",
        "dəyişən t = (1, [2])\nt[1][0] = t\nyaz(t)\n",
        "dəyişən x = 1\nx.y.z = 1\n",
        "riyaziyyat.Pİ = 3\nyaz(riyaziyyat.Pİ)\nriyaziyyat = 1\nyaz(riyaziyyat)\n",
        "yaz = 1\nyaz(1)\n",
        "Xəta = 5\nyaz(Xəta)\ncəhd et\n  at 1\ntut (e: Xəta)\n  yaz(e)\nson\n",
        "cəhd et\n  at TipXətası\ntut (e: TipXətası)\n  yaz(e.tip, e.mesaj)\nson\n",
        "cəhd et\n  at TipXətası(\"m\")\ntut (e: TipXətası)\n  yaz(e.tip, e.mesaj)\nson\n",
        "cəhd et\n  at [1, 2]\ntut (e)\n  yaz(e, e.dəyər)\n  at e\nson\n",
        "cəhd et\n  at\ntut (e)\n  yaz(e)\nson\n",
        "cəhd et\n  at boş\ntut (e)\n  yaz(e)\nson\nat boş\n",
        "cəhd et\n  1 / 0\ntut (e)\n  dəyişən x = e\n  x.mesaj = 5\n  yaz(x.mesaj, e)\nson\n",
        "cəhd et\n  1 / 0\ntut (e əgər e.kod == \"SRV-R001\")\n  at e\nnəhayət\n  yaz(\"n\")\nson\n",
        "cəhd et\n  qaytar 1\nnəhayət\n  yaz(\"n\")\nson\n",
        "hər x üçün [1] içində\n  cəhd et\n    dayan\n  nəhayət\n    davam et\n  son\nson\nyaz(1)\n",
        "funksiya f()\n  cəhd et\n    qaytar 1\n  nəhayət\n    qaytar 2\n  son\nson\nyaz(f())\n",
        "funksiya f()\n  cəhd et\n    at 1\n  nəhayət\n    dayan\n  son\nson\nyaz(f())\n",
        # text oddities
        "yaz(\"\\u{D800}\")\n",
        "yaz(\"a\" + \"\\0\" + \"b\", \"\\0\" == \"\\0\", \"\\u{0}\"[0])\n",
        "dəyişən s = \"e\\u{301}\\u{302}\\u{303}\"\nyaz(s, s[0], s[1], s[..2], \"{s:^9}\", \"{s:.2}\")\nhər c üçün s içində\n  yaz(c)\nson\n",
        "yaz(\"İ\" < \"ı\", \"ə\" <=> \"e\", \"\\u{10FFFF}\" > \"\\u{FFFF}\", \"a\\0\" < \"a\")\n",
        "yaz(\"a\"..\"\\u{10FFFF}\" == 1)\n",
        "hər c üçün \"\\u{10FFFE}\"..\"\\u{10FFFF}\" içində\n  yaz(c)\nson\n",
        "hər c üçün \"\\u{D7FF}\"..\"\\u{E000}\" içində\n  yazSətirsiz(c.uzunluq)\nson\n",
        "hər c üçün \"z\"..\"a\" addım -5 içində\n  yaz(c)\nson\nhər c üçün \"a\"..\"b\" addım 0 içində\n  yaz(c)\nson\n",
        "hər c üçün \"ab\"..\"c\" içində\n  yaz(c)\nson\n",
        "yaz(`ə`, `\\u{10FFFF}`, `\\0`, `\\xff`, `e\\u{301}`)\n",
        "yaz(b\"\\xff\"[0], b\"ab\"[..], b\"\" == b\"\", b\"a\" + b\"b\", b\"a\" * 3, \"{b\"\\x00\":>5}\")\n",
        # deep nesting in source
        "yaz(" + "[" * 1400 + "]" * 1400 + ")\n",
        "yaz(" + "(" * 1499 + "1" + ")" * 1499 + ")\n",
        "dəyişən x = " + "-" * 1400 + "1\nyaz(x)\n".replace("--", "- -"),
        "dəyişən x = " + " ".join(["-"] * 1400) + " 1\nyaz(x)\n",
        "dəyişən x = " + " ".join(["!"] * 1400) + " doğru\nyaz(x)\n",
        "dəyişən x = " + "deyil " * 1400 + "doğru\nyaz(x)\n",
        "dəyişən x = 2" + " ** 2" * 1400 + "\n",
        "dəyişən x = 1" + " ?? 1" * 1400 + "\nyaz(x)\n",
        "dəyişən x = boş" + "?.a" * 5000 + "\nyaz(x)\n",
        "dəyişən x = [1]" + "[0]" * 3000 + "\n",
        "dəyişən f = () => f\nyaz(f" + "()" * 5000 + ")\n",
        "dəyişən x = " + "(y) => " * 1400 + "1\nyaz(x)\n",
        "dəyişən x = " + "əgər doğru onda " * 700 + "1" + " yoxsa 2 son" * 700 + "\nyaz(x)\n",
        "yaz(\"" + "{\"" * 700 + "x" + "\"}" * 700 + "\")\n",
        "yaz(" + "blok\n" * 700 + "1\n" + "son\n" * 700 + ")\n",
        "".join("  " * i + "əgər doğru onda\n" for i in range(700)) + "  " * 700 + "yaz(1)\n"
        + "".join("  " * i + "son\n" for i in reversed(range(700))),
        "".join("  " * i + f"hər x{i} üçün [1] içində\n" for i in range(700)) + "  " * 700 + "yaz(1)\n"
        + "".join("  " * i + "son\n" for i in reversed(range(700))),
        "".join("  " * i + "cəhd et\n" for i in range(700)) + "  " * 700 + "at 1\n"
        + "".join("  " * i + "tut (e)\n" + "  " * (i + 1) + "at e\n" + "  " * i + "son\n" for i in reversed(range(700))),
        "".join("  " * i + f"funksiya f{i}()\n" for i in range(700)) + "  " * 700 + "qaytar 1\n"
        + "".join("  " * i + "son\n" for i in reversed(range(700))) + "yaz(f0())\n",
        "yaz([x üçün x içində " * 700 + "[1]" + "]" * 700 + ")\n",
        "dəyişən " + "(" * 700 + "a" + ", b)" * 700 + " = 1\n",
        "yaz(1" + " + 1" * 1490 + ")\n",
        "yaz(1" + " + (1" * 740 + ")" * 740 + ")\n",
        # macros: calls among sentence arguments, inside `seç`/`cəhd et`
        # expressions, growth by recursion, many calls in a big file
        "makro m(x) = 1\nm!(1 2 3 4 5 6 7 8 9 10) l-a qoy\nkv!(2) adlar-a əlavə et\n",
        "makro cüt(x) = [x, x]\na = cəhd et\n  cüt!(1)\ntut (e)\n  cüt!(2)\nson\n"
        "b = seç 1\n  hal 1 -> cüt!(3)\nson\nyaz(a, b)\n",
        "makro r(x)\n    r!([x, x])\nson\nr!(1)\n",
        "makro r(x)\n    r!(x x x x)\nson\nr!(1)\n",
        "makro dön()\n" + "    dön!()\n    y = 2\n" * r.choice([1, 5, 40]) + "son\ndön!()\n",
        "makro kv(x) = x * x + x * x\n" + "".join(f"dəyişən a{i} = kv!({i})\n" for i in range(n if n <= 20000 else 5000)),
        "makro t(iş: blok)\n    t!()\n        iş\n        iş\n    son\nson\nt!()\n    yaz(1)\nson\n",
        # expressions nested deep inside every one of many recursive calls
        "funksiya f(k)\n  əgər k > 995 onda\n    qaytar 0\n  son\n  qaytar "
        + r.choice(["[" * 490 + "f(k + 1)" + "]" * 490, "{1: " * 490 + "f(k + 1)" + "}" * 490,
                    "- " * 1400 + "f(k + 1)", "[x üçün x içində " * 490 + "[f(k + 1)]" + "]" * 490])
        + "\nson\nyaz(f(0))\n",
        # many statements and names
        "".join(f"dəyişən v{i} = {i}\n" for i in range(20000)) + "yaz(v19999)\n",
        "funksiya f(" + ", ".join(f"p{i} = {i}" for i in range(3000)) + ")\n  qaytar p2999\nson\nyaz(f())\n",
        "yaz(" + ", ".join(str(i) for i in range(50000)) + ")\n",
        "dəyişən l = [" + ", ".join(str(i) for i in range(50000)) + "]\nyaz(l[-1])\n",
        "dəyişən d = {" + ", ".join(f"{i}: {i}" for i in range(30000)) + "}\nyaz(d[29999])\n",
    ]
    return r.choice(cases)


# ---------------------------------------------------------------- mutation

TOKENS = ["(", ")", "[", "]", "{", "}", ",", ":", ".", "..", "..<", "=", "=>", "->", "?", "?.",
          "!", "...", "**", "@", ";", "|", "\"", "'", "`", "\\", "\n", "\n  ", "son", "əgər",
          "onda", "yoxsa", "hər", "üçün", "içində", "funksiya", "qaytar", "seç", "hal", "keç",
          "cəhd et", "tut", "nəhayət", "makro", "gətir", "ixrac et", "sinif", "<div>", "</div>",
          "<", ">", "/>", "{x}", "sorğu", "hər", "harada", "seç", "0x", "1e", "9" * 30, "\"{",
          "}\"", "\"\"\"", "x\"", "b\"", "\\u{", "-dən", "-ə qədər", "#!", "//", "/*", "*/",
          "\t", "\r", "\u00a0", "ə\u0301", "\ufeff", "\x00"]


def corpus():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    files = []
    for folder in ("skript", "modullar", "aac", "tokenler"):
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            files.extend(os.path.join(dirpath, n) for n in sorted(names)
                         if n.endswith((".srv", ".sirav")))
    return sorted(files)


_CORPUS = None


def mutate(r):
    """A test script of the repository, cut and spliced at random."""
    global _CORPUS
    if _CORPUS is None:
        # Scripts that test a source which is not UTF-8 are left out. The
        # list is published whole: worker threads read it while it loads.
        texts = []
        for f in corpus():
            try:
                with open(f, encoding="utf-8") as script:
                    texts.append(script.read())
            except UnicodeDecodeError:
                pass
        _CORPUS = texts
    text = r.choice(_CORPUS)
    for _ in range(1 + r.randrange(6)):
        if not text:
            break
        k = r.randrange(7)
        a = r.randrange(len(text) + 1)
        b = min(len(text), a + r.randrange(40))
        if k == 0:
            text = text[:a] + text[b:]
        elif k == 1:
            text = text[:a] + r.choice(TOKENS) + " " + text[a:]
        elif k == 2:
            other = r.choice(_CORPUS)
            c = r.randrange(len(other) + 1)
            text = text[:a] + other[c:c + r.randrange(200)] + text[a:]
        elif k == 3:
            text = text[:a] + text[a:b] * r.randrange(2, 5) + text[b:]
        elif k == 4:
            text = text[:a]
        elif k == 5:
            cp = r.choice([r.randrange(0x20, 0x7f), r.randrange(0x80, 0x800),
                           r.randrange(0x300, 0x370), r.randrange(0xe000, 0x10000),
                           r.randrange(0x10000, 0x110000), 0, 9, 10, 13, 0x85, 0x2028, 0xfeff])
            text = text[:a] + chr(cp) + text[a:]
        else:
            lines = text.split("\n")
            r.shuffle(lines)
            text = "\n".join(lines)
    return text


# ---------------------------------------------------------------- macros

MACRO_DEFS = [
    "makro kv(x) = x * x + x",
    "makro bir(x) = 1",
    "makro heç() = boş",
    "makro cüt(x, y) = [x, y, \"{x}{y}\"]",
    "makro tap(n)\n    dəyişən t = n\n    yaz(\"{t} {n}\")\nson",
    "makro boşluq()\n\nson",
    "makro təkrar(say, iş: blok)\n    hər i üçün 1..say içində\n        iş\n    son\nson",
    "makro sar(iş: blok)\n    cəhd et\n        iş\n    tut (e)\n        yaz(e.kod)\n    son\nson",
    "makro özü(x)\n    özü!(x)\nson",
    "makro ikiqat(x)\n    ikiqat!([x, x])\nson",
    "makro a1()\n    b1!()\nson",
    "makro b1()\n    a1!()\nson",
    "makro üzv(x) = x.x + f(x: x)",
    "makro qat(x) = kv!(kv!(x))",
]


def macro_call(r, depth=0):
    name = r.choice(["kv", "bir", "heç", "cüt", "üzv", "qat", "kv", "bir"])
    argc = {"kv": 1, "bir": 1, "heç": 0, "cüt": 2, "üzv": 1, "qat": 1}[name]
    if r.random() < 0.1:
        argc += r.choice([-1, 1])
    args = []
    for _ in range(max(argc, 0)):
        k = r.random()
        if k < 0.3 and depth < 3:
            args.append(macro_call(r, depth + 1))
        elif k < 0.5:
            args.append(" ".join(r.choice(["1", "2", "x", "+", "(", ")", "[", "]", ","])
                                 for _ in range(r.randrange(1, 12))))
        else:
            args.append(r.choice(["1", "a + 1", "[1, 2]", "\"s\"", "f(1)", "(1, 2)", "y"]))
    return f"{name}!({', '.join(args)})"


def macro_program(r):
    lines = [d for d in MACRO_DEFS if r.random() < 0.7]
    for _ in range(r.randrange(3, 15)):
        c = macro_call(r)
        form = r.randrange(16)
        if form == 0:
            lines.append(f"yaz({c})")
        elif form == 1:
            lines.append(f"{c} l-a əlavə et")
        elif form == 2:
            lines.append(f"{c}, {macro_call(r)} a.b-nı qoy")
        elif form == 3:
            lines.append(f"x = cəhd et\n    {c}\ntut (e)\n    {macro_call(r)}\nson")
        elif form == 4:
            lines.append(f"x = seç {c}\n    hal 1 -> {macro_call(r)}\n    hal _\n        {macro_call(r)}\nson")
        elif form == 5:
            lines.append(f"yaz(\"{{{c}}} və {{{macro_call(r)}:>5}}\")")
        elif form == 6:
            lines.append(f"təkrar!({r.choice(['2', '0', c])})\n    yaz({c})\nson")
        elif form == 7:
            lines.append(f"sar!()\n    {c}\n    tap!({c})\nson")
        elif form == 8:
            lines.append(f"funksiya f{r.randrange(9)}(p = {c})\n    qaytar {macro_call(r)}\nson")
        elif form == 9:
            lines.append(f"dəyişən g = (q) => {c}")
        elif form == 10:
            lines.append(r.choice(["özü!(1)", "ikiqat!(1)", "a1!()", "boşluq!()", "tap!(t)"]))
        elif form == 11:
            lines.append(f"hər v üçün [{c}] içində əgər {macro_call(r)}\n    yaz(v)\nson")
        elif form == 12:
            lines.append(f"<div a={{{c}}}>{{{macro_call(r)}}}</div>")
        elif form == 13:
            lines.append(f"sorğu hər x üçün [{c}] içində harada {macro_call(r)} seç x")
        elif form == 14:
            lines.append(f"{c} = {macro_call(r)}")
        else:
            lines.append(r.choice(MACRO_DEFS))
    return "\n".join(lines) + "\n"


def make_program(seed, mode="mix"):
    r = random.Random(seed)
    if mode == "mix":
        k = r.random()
        mode = "adv" if k < 0.2 else "mut" if k < 0.4 else "makro" if k < 0.55 else "gen"
    if mode == "makro":
        return macro_program(r)
    if mode == "adv":
        return adversarial(r)
    if mode == "mut":
        return mutate(r)
    return Gen(r).program()


# ---------------------------------------------------------------- running

BAD_OUTPUT = re.compile(
    r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:|"
    r"terminate called|Assertion .* failed|stack-overflow|SEGV|pure virtual")


MEMORY_OUT = re.compile(r"rss limit exhausted|allocation-size-too-big|out of memory|"
                        r"requested allocation size")


def limit_memory():
    # Plain builds: a cap on the address space turns runaway growth into a
    # failed allocation instead of a visit from the OOM killer. (A sanitizer
    # build reserves terabytes of shadow space; it is capped by ASAN_OPTIONS.)
    import resource
    cap = 8 << 30
    resource.setrlimit(resource.RLIMIT_AS, (cap, cap))


@functools.lru_cache(maxsize=None)
def is_sanitized(binary):
    # The binary is tens of megabytes: read it once, not on every run.
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


def run_once(binary, path, vm, timeout, stdin_bytes=b"", command=("işlət",)):
    env = dict(os.environ)
    env["SIRAV_VM"] = vm
    env["SIRAV_RENG"] = "0"
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0:allocator_may_return_null=1:"
                   "max_allocation_size_mb=4096:hard_rss_limit_mb=6000")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1")
    sanitized = is_sanitized(binary)
    try:
        argv = [binary, command[0], path, *command[1:]]
        # A session of its own: Ctrl-C at the terminal stops the fuzzer,
        # not the programs it runs (they would die by the signal and count
        # as misbehaving).
        p = subprocess.run(argv, input=stdin_bytes, capture_output=True,
                           timeout=timeout, env=env, start_new_session=True,
                           preexec_fn=None if sanitized else limit_memory)
    except subprocess.TimeoutExpired as ex:
        return "hang", (ex.stdout or b"")[-2000:], (ex.stderr or b"")[-2000:]
    err = p.stderr.decode("utf-8", "replace")
    verdict = None
    if p.returncode < 0:
        verdict = f"signal {-p.returncode}"
    elif p.returncode == 101:
        verdict = "status 101"
    m = BAD_OUTPUT.search(err)
    if m:
        verdict = f"report {m.group(0)}"
    if verdict and MEMORY_OUT.search(err):
        # Running out of memory is the program's own doing, not a fault.
        verdict = None
    return verdict, p.stdout[-2000:], p.stderr[-6000:]


def signature(verdict, err):
    """What must stay the same while reducing: the verdict and the first frame."""
    text = err.decode("utf-8", "replace") if isinstance(err, bytes) else err
    frame = re.search(r"#[0-9]+ 0x[0-9a-f]+ in (sirav::[^\s(]+)", text)
    return verdict, frame.group(1) if frame else None


# Set on Ctrl-C or when the time budget is spent: no new program starts.
STOP = threading.Event()


def check_program(binary, tmp, seed, timeout, mode):
    if STOP.is_set():
        return None
    src = make_program(seed, mode)
    path = os.path.join(tmp, f"p{seed}.srv")
    with open(path, "w", encoding="utf-8") as f:
        f.write(src)
    for vm, command in (("0", ("işlət",)), ("1", ("işlət",)), ("0", ("aac", "--diaq")),
                        ("0", ("tokenlər",))):
        verdict, out, err = run_once(binary, path, vm, timeout, command=command)
        if verdict:
            return seed, src, f"{vm} {' '.join(command)}", verdict, out, err
    os.unlink(path)
    return seed


def cmd_run(args):
    os.makedirs(args.keep, exist_ok=True)
    found = 0
    done = 0
    deadline = time.monotonic() + args.budget if args.budget > 0 else None
    signal.signal(signal.SIGINT, lambda *_: STOP.set())
    with tempfile.TemporaryDirectory() as tmp, \
            concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        # A few programs queued per worker at a time, so a stop leaves no
        # long queue behind.
        seeds = iter(range(args.seed, args.seed + args.count))
        running = set()
        while True:
            if deadline is not None and time.monotonic() >= deadline:
                STOP.set()
            while not STOP.is_set() and len(running) < 2 * args.jobs:
                seed = next(seeds, None)
                if seed is None:
                    break
                running.add(pool.submit(check_program, args.binary, tmp, seed, args.timeout,
                                        args.mode))
            if not running:
                break
            finished, running = concurrent.futures.wait(
                running, timeout=0.5, return_when=concurrent.futures.FIRST_COMPLETED)
            for job in finished:
                result = job.result()
                if result is None:
                    continue  # not started: the run was stopping
                done += 1
                if isinstance(result, tuple):
                    seed, src, vm, verdict, out, err = result
                    found += 1
                    base = os.path.join(args.keep, f"p{seed}")
                    with open(base + ".srv", "w", encoding="utf-8") as f:
                        f.write(src)
                    with open(base + ".log", "wb") as f:
                        f.write(f"{verdict} (SIRAV_VM={vm})\n".encode() + b"--- stdout\n" + out
                                + b"\n--- stderr\n" + err)
                    print(f"seed {seed} vm={vm}: {verdict}", flush=True)
                if args.progress and done % args.progress == 0:
                    print(f"... {done} programs, {found} kept", flush=True)
    stopped = f" (stopped early: {args.count - done} not run)" if done < args.count else ""
    print(f"{done} programs from seed {args.seed}: {found} misbehaved{stopped}")
    return 1 if found else 0


def cmd_gen(args):
    os.makedirs(args.out, exist_ok=True)
    for i in range(args.count):
        seed = args.seed + i
        with open(os.path.join(args.out, f"p{seed}.srv"), "w", encoding="utf-8") as f:
            f.write(make_program(seed, args.mode))
    return 0


def cmd_reduce(args):
    with open(args.file, encoding="utf-8") as f:
        src = f.read()
    tmp = tempfile.NamedTemporaryFile("w", suffix=".srv", delete=False, encoding="utf-8")
    tmp.close()

    def check(text):
        with open(tmp.name, "w", encoding="utf-8") as f:
            f.write(text)
        for vm in args.vm:
            verdict, _, err = run_once(args.binary, tmp.name, vm, args.timeout)
            if verdict and (not args.match or args.match in err.decode("utf-8", "replace")):
                return signature(verdict, err)
        return None

    want = check(src)
    if not want:
        print("the program does not misbehave", file=sys.stderr)
        return 2

    def shrink(units, join):
        n = 2
        while len(units) >= 2:
            chunk = max(1, len(units) // n)
            reduced = False
            for start in range(0, len(units), chunk):
                trial = units[:start] + units[start + chunk:]
                if trial and check(join(trial)) == want:
                    units = trial
                    n = max(n - 1, 2)
                    reduced = True
                    break
            if not reduced:
                if chunk == 1:
                    break
                n = min(n * 2, len(units))
        return units

    lines = shrink(src.splitlines(keepends=True), "".join)
    tokens = re.findall(r"\s+|\w+|\"(?:\\.|[^\"\\\n])*\"|.", "".join(lines))
    tokens = shrink(tokens, "".join)
    os.unlink(tmp.name)
    print("".join(tokens), end="")
    print(f"\n# {want}", file=sys.stderr)
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    r = sub.add_parser("run")
    r.add_argument("binary")
    r.add_argument("--seed", type=int, default=1)
    r.add_argument("--count", type=int, default=200)
    r.add_argument("--timeout", type=float, default=20)
    r.add_argument("--keep", default="fuzz-found")
    r.add_argument("--progress", type=int, default=0)
    r.add_argument("--jobs", type=int, default=4)
    r.add_argument("--mode", choices=["mix", "gen", "adv", "mut", "makro"], default="mix")
    r.add_argument("--budget", type=float, default=900,
                   help="total seconds; no new program starts after them (0: no limit)")
    g = sub.add_parser("gen")
    g.add_argument("--seed", type=int, default=1)
    g.add_argument("--count", type=int, default=200)
    g.add_argument("--out", required=True)
    g.add_argument("--mode", choices=["mix", "gen", "adv", "mut", "makro"], default="mix")
    d = sub.add_parser("reduce")
    d.add_argument("binary")
    d.add_argument("file")
    d.add_argument("--timeout", type=float, default=20)
    d.add_argument("--match", default="")
    d.add_argument("--vm", nargs="+", default=["0", "1"])
    args = ap.parse_args()
    return {"run": cmd_run, "gen": cmd_gen, "reduce": cmd_reduce}[args.cmd](args)


if __name__ == "__main__":
    sys.exit(main())
