#!/usr/bin/env python3
"""Self-checking programs over cycles around large payloads.

A seeded generator writes programs from a table of payloads, holders and
places, and computes what each must print:

- payloads, each made afresh on every turn, of a size that changes with
  the turn: a text made whole, a text doubled by `+=` (grown in its own
  block), a byte string, a list made whole, a list grown by `əlavə`, a
  list from a comprehension, a dictionary of many keys;
- holders, each a cycle through the payload: a dictionary holding itself,
  a list holding itself, an object whose field is itself, two objects
  holding each other, a dictionary whose lambda reads it, a dictionary
  held back through a list inside a tuple;
- places: the turns of a loop at the top level, a function called on each
  turn, a method of an object called on each turn.

On each turn the program reads the payload back through the cycle and
sums its length; some turns keep the cycle in a list that is emptied now
and then, so that cycles go old before they are dropped; at the end it
reads what is still kept once more. The payloads are large enough that
collections follow their bytes, and many enough that several run while
cycles are kept, dropped and made.

Every program runs on both engines (SIRAV_VM=0 and the default). With
--leaks (the sanitizer build), every program runs with LeakSanitizer on,
which must find nothing: every cycle and its payload was let go.

Usage: yuk_dovrleri.py --binary path/to/sirav-rs [--sanitized] [--leaks]
           [--seed N] [--count N] [--batch N] [--only I] [--show I]
           [--keep DIR]
"""

import random

import uret_isleden

SEED = 87
COUNT = 168
SANITIZED_COUNT = 42
BATCH = 4
SANITIZED_BATCH = 6

PRELUDE = """gətir kodlaşdırma
sinif Qutu
    qurucu(p)
        özü.p = p
        özü.ö = boş
    son
son
funksiya ikiqat(n)
    dəyişən t = "a"
    nə qədər ki uzunluq(t) < n
        t += t
    son
    qaytar t
son
funksiya artan(n)
    dəyişən l = []
    hər j üçün 0..<n içində
        l.əlavə(j)
    son
    qaytar l
son
funksiya lüğət_yığ(n)
    dəyişən d = {}
    hər j üçün 0..<n içində
        d[j] = j
    son
    qaytar d
son
"""


def doubled(n):
    length = 1
    while length < n:
        length *= 2
    return length


class Payload:
    """`make(size)` is the expression of a fresh payload whose length is
    `length(size)`; `size` is the expression of its size on turn `i`."""

    def __init__(self, name, make, length, smallest, largest):
        self.name, self.make, self.length = name, make, length
        self.smallest, self.largest = smallest, largest


PAYLOADS = [
    Payload("mətn", lambda s: f'"x" * ({s})', lambda n: n, 1000, 400_000),
    Payload("artan mətn", lambda s: f"ikiqat({s})", doubled, 1000, 300_000),
    Payload("bayt", lambda s: f'kodlaşdırma.utf8Kodla("y" * ({s}))', lambda n: n, 1000, 400_000),
    Payload("siyahı", lambda s: f"[0] * ({s})", lambda n: n, 100, 30_000),
    Payload("artan siyahı", lambda s: f"artan({s})", lambda n: n, 100, 4_000),
    Payload("anlama", lambda s: f"[j üçün j içində 0..<({s})]", lambda n: n, 100, 6_000),
    Payload("lüğət", lambda s: f"lüğət_yığ({s})", lambda n: n, 50, 2_000),
]

# A holder: the lines that make the cycle `h` around the payload `p`, and
# the expression that reads the payload back from `h`.
HOLDERS = {
    "lüğət özü": (['dəyişən h = {"p": p}', 'h["ö"] = h'], lambda h: f'{h}["ö"]["p"]'),
    "siyahı özü": (["dəyişən h = [p]", "h.əlavə(h)"], lambda h: f"{h}[1][0]"),
    "obyekt özü": (["dəyişən h = Qutu(p)", "h.ö = h"], lambda h: f"{h}.ö.p"),
    "cüt": (["dəyişən h = Qutu(p)", "dəyişən o = Qutu(boş)", "h.ö = o", "o.ö = h"],
            lambda h: f"{h}.ö.ö.p"),
    "lambda": (['dəyişən h = {"p": p}', 'h["f"] = () => h["p"]'], lambda h: f'{h}["f"]()'),
    "kortej": (['dəyişən h = {"p": p}', 'h["ö"] = ([h], 1)'], lambda h: f'{h}["ö"].0[0]["p"]'),
}
HOLDER_NAMES = list(HOLDERS)

PLACES = ["dövr", "funksiya", "metod"]


def indent(lines, depth=1):
    return "".join("    " * depth + line + "\n" for line in lines)


class Program:
    """One program: its choices, its text (every top-level name ends in
    `_{n}`) and the lines it must print."""

    def __init__(self, seed, n):
        self.seed, self.n = seed, n
        rng = random.Random(f"{seed}:{n}")
        # Payloads and holders have coprime counts: every 42 programs in a
        # row hold each pair once.
        self.payload = PAYLOADS[n % len(PAYLOADS)]
        self.holder = HOLDER_NAMES[n % len(HOLDER_NAMES)]
        self.place = PLACES[rng.randrange(len(PLACES))]
        p = self.payload
        self.turns = rng.randint(8, 40)
        self.base = rng.randint(p.smallest, p.largest)
        self.step = rng.randint(0, max(1, (p.largest - self.base) // self.turns))
        self.keep_every = rng.randint(1, 6)
        self.clear_every = rng.randint(2, 12)
        self.text = self.write()
        self.expected = self.compute()

    def describe(self):
        return f"{self.payload.name}, {self.holder}, {self.place}"

    def turn_body(self, keep, total="cəm"):
        """The lines of one turn `i`, which keeps in the list `keep` and
        sums in `total`."""
        size = f"{self.base} + i * {self.step}"
        making, read = HOLDERS[self.holder]
        clearing = (f"əgər i % {self.clear_every} == {self.clear_every - 1} və "
                    f"uzunluq({keep}) > 0 onda")
        return [f"dəyişən p = {self.payload.make(size)}", *making,
                f"{total} += uzunluq({read('h')})",
                f"əgər i % {self.keep_every} == 0 onda", f"    {keep}.əlavə(h)", "son",
                clearing, f"    {keep}.sil(0)" if self.n % 2 else f"    {keep}.təmizlə()", "son"]

    def tail(self, keep, total):
        _, read = HOLDERS[self.holder]
        return ["dəyişən qalan = 0", f"hər k üçün {keep} içində",
                f"    qalan += uzunluq({read('k')})", "son",
                f'yaz("p{self.n}", {total}, qalan, uzunluq({keep}))']

    def loop(self, body, keep, total):
        return [f"hər i üçün 0..<{self.turns} içində", *indent(body).splitlines(), "son"]

    def write(self):
        n = self.n
        if self.place == "dövr":
            total, keep = f"cəm_{n}", f"saxla_{n}"
            lines = [f"dəyişən {total} = 0", f"dəyişən {keep} = []",
                     *self.loop(self.turn_body(keep, total), keep, total),
                     f"funksiya son_{n}()", *indent(self.tail(keep, total)).splitlines(), "son",
                     f"son_{n}()"]
            return indent(lines, 0)
        if self.place == "funksiya":
            step = [f"funksiya hesabla_{n}(i, saxla)", "    dəyişən cəm = 0",
                    *indent(self.turn_body("saxla")).splitlines(), "    qaytar cəm", "son"]
            calls = [f"cəm += hesabla_{n}(i, saxla)"]
        else:
            step = [f"sinif Hesab_{n}", "    qurucu()", "        özü.saxla = []", "    son",
                    "    metod hesabla(i)", "        dəyişən cəm = 0",
                    *indent(self.turn_body("özü.saxla"), 2).splitlines(), "        qaytar cəm",
                    "    son", "son"]
            calls = [f"cəm += a.hesabla(i)"]
        head = ["dəyişən cəm = 0"] + (
            ["dəyişən saxla = []"] if self.place == "funksiya" else
            [f"dəyişən a = Hesab_{n}()", "dəyişən saxla = a.saxla"])
        body = head + self.loop(calls, "saxla", "cəm") + self.tail("saxla", "cəm")
        return indent(step + [f"funksiya proqram_{n}()", *indent(body).splitlines(), "son",
                              f"proqram_{n}()"], 0)

    def compute(self):
        total, kept = 0, []
        for i in range(self.turns):
            length = self.payload.length(self.base + i * self.step)
            total += length
            if i % self.keep_every == 0:
                kept.append(length)
            if i % self.clear_every == self.clear_every - 1:
                if kept and self.n % 2:
                    kept.pop(0)
                else:
                    kept.clear()
        return f"p{self.n} {total} {sum(kept)} {len(kept)}\n"


def main():
    uret_isleden.main(uret_isleden.Suite(Program, PRELUDE, SEED, COUNT, SANITIZED_COUNT, BATCH,
                                         SANITIZED_BATCH))


if __name__ == "__main__":
    main()
