#!/usr/bin/env python3
"""Self-checking programs over deep frames that capture themselves.

A seeded generator writes programs from a table of declarations, records,
holders and routes, and computes what each must print. Two families:

- recursions: every frame of a recursion a few to a few hundred calls deep
  declares one or two things over its own depth `d` (a local function, a
  lambda in a local, an object holding a lambda over itself, a local class,
  a function returning a lambda), and the deepest frame makes records
  (lists, objects, dictionaries, lists holding themselves, objects holding
  a lambda over themselves) that a global keeps, the deepest frame alone
  keeps, or every frame keeps on its way back (the answer it returns holds
  them); some frames' functions escape to a global list and are called
  after the recursion ended; the recursion runs a few times;
- generator bodies suspended deep: several generators, each of whose body
  calls a recursion that yields from its bottom, every frame on the way
  declaring over itself as above, and that makes records there while the
  others wait; the bodies are stepped round-robin, some dropped while they
  wait, some dropped after their end.

Each program prints the sums the frames computed through what they
declared, the values the generators gave in order, and what escaped,
called afterwards: a frame's end that frees what something still reaches,
or a suspended body's frames disturbed by another's collections, show in
these values. With --leaks (the sanitizer build), LeakSanitizer finds
nothing left by any program.

Every program runs alone on both engines (SIRAV_VM=0 and the default);
see uret_isleden.py for the options (--seed, --count, --batch, --only,
--show, --keep).

Usage: derin_cerceve.py --binary path/to/sirav-rs [--sanitized] [--leaks]
           [--seed N] [--count N] [--batch N] [--only I] [--show I]
           [--keep DIR]
"""

import random

import uret_isleden

SEED = 87
COUNT = 120
SANITIZED_COUNT = 60
BATCH = 1
SANITIZED_BATCH = 6

PRELUDE = """sinif Qutu
son
"""


class Decl:
    """What every frame declares over its own depth `d`: `lines(s)` declare
    it (names ending in `s`), `use(s)` is the expression that gives its
    value, `value(d)` that value; `escape(s)` is a callable expression that
    gives `value(d)` when called later."""

    def __init__(self, name, lines, use, value, escape):
        self.name, self.lines, self.use, self.value, self.escape = (name, lines, use, value,
                                                                    escape)


def decls(k):
    return [
        Decl("funksiya", lambda s: [f"funksiya f{s}()", f"    qaytar d * {k} + 1", "son"],
             lambda s: f"f{s}()", lambda d: d * k + 1, lambda s: f"f{s}"),
        Decl("lambda", lambda s: [f"dəyişən f{s} = () => d + {k}"], lambda s: f"f{s}()",
             lambda d: d + k, lambda s: f"f{s}"),
        Decl("özünə lambda", lambda s: [f"dəyişən o{s} = Qutu()", f"o{s}.d = d",
                                        f"o{s}.f = () => o{s}.d * 2 + {k}"],
             lambda s: f"o{s}.f()", lambda d: d * 2 + k, lambda s: f"o{s}.f"),
        Decl("sinif", lambda s: [f"sinif L{s}", "    metod m()", f"        qaytar d - {k}",
                                 "    son", "son"],
             lambda s: f"L{s}().m()", lambda d: d - k, lambda s: f"L{s}().m"),
        Decl("qaytaran", lambda s: [f"funksiya q{s}()", f"    qaytar (x) => x * d + {k}", "son"],
             lambda s: f"q{s}()(3)", lambda d: 3 * d + k, lambda s: f"() => q{s}()(3)"),
    ]


DECL_COUNT = len(decls(0))

# What the deepest frame (or a body's bottom) makes, the i-th of them, and
# the value each gives (`value(i)`) through the expression `get(x)`.
RECORDS = {
    "siyahı": (lambda: "[i, i * 2]", lambda x: f"{x}[1]", lambda i: i * 2),
    "obyekt": (None, lambda x: f"{x}.i", lambda i: i),
    "lüğət": (lambda: '{"i": i + 1}', lambda x: f'{x}["i"]', lambda i: i + 1),
    "özünü saxlayan": (None, lambda x: f"{x}[0]", lambda i: i),
    "özünə lambda": (None, lambda x: f"{x}.f()", lambda i: i + 5),
}


def record_lines(kind, target):
    """Lines that make record i into the local `r` and append it to `target`."""
    make, _, _ = RECORDS[kind]
    if kind == "obyekt":
        lines = ["dəyişən r = Qutu()", "r.i = i"]
    elif kind == "özünü saxlayan":
        lines = ["dəyişən r = [i]", "r.əlavə(r)"]
    elif kind == "özünə lambda":
        lines = ["dəyişən r = Qutu()", "r.i = i", "r.f = () => r.i + 5"]
    else:
        lines = [f"dəyişən r = {make()}"]
    return lines + [f"{target}.əlavə(r)"]


HOLDERS = ["qlobal", "dib", "yol"]


def indent(lines, depth=1):
    return ["    " * depth + line if line else line for line in lines]


class Program:
    def __init__(self, seed, n):
        self.seed, self.n = seed, n
        rng = random.Random(f"{seed}:{n}")
        self.family = "generator" if n % 2 else "rekursiya"
        self.k = rng.randint(1, 9)
        all_decls = decls(self.k)
        # Each declaration first or second, at every depth, over the programs.
        self.decls = [all_decls[(n // 2) % DECL_COUNT]]
        if rng.random() < 0.5:
            self.decls.append(rng.choice(all_decls))
        self.record = list(RECORDS)[(n // 2) % len(RECORDS)]
        self.made = rng.choice([1, 20, 300, 700])
        if self.family == "rekursiya":
            self.depth = rng.choice([3, 40, 150, 400])
            self.holder = rng.choice(HOLDERS)
            self.runs = rng.randint(2, 3)
            self.escape_every = rng.choice([0, 7, 50])
        else:
            self.depth = rng.choice([2, 30, 120, 300])
            self.bodies = rng.randint(2, 6)
            self.yields = rng.randint(1, 3)
            self.holder = rng.choice(["qlobal", "dib"])
            # Dropped while waiting after so many steps; None: run to the end.
            steps = 2 * self.yields
            self.dropped = {g: rng.randrange(1, steps)
                            for g in range(self.bodies) if rng.random() < 0.3}
        self.text = "\n".join(self.lines()) + "\n"
        self.expected = self.model()

    def describe(self):
        parts = [self.family, "+".join(d.name for d in self.decls), self.record,
                 f"{self.made} qeyd", f"dərinlik {self.depth}", self.holder]
        return " / ".join(parts)

    # The text.

    def decl_lines(self):
        lines = []
        for s, decl in enumerate(self.decls):
            lines += decl.lines(s)
        return lines

    def use(self):
        return " + ".join(decl.use(s) for s, decl in enumerate(self.decls))

    def bottom_lines(self, target):
        return ([f"hər i üçün 0..<{self.made} içində"]
                + indent(record_lines(self.record, target)) + ["son"])

    def sum_lines(self, source, into):
        _, get, _ = RECORDS[self.record]
        return [f"hər x üçün {source} içində", f"    {into} += {get('x')}", "son"]

    def lines(self):
        return self.recursion_lines() if self.family == "rekursiya" else self.generator_lines()

    def recursion_lines(self):
        n = self.n
        out = [f"// {n}: {self.describe()}", f"dəyişən saxla_{n} = []", f"dəyişən qaçan_{n} = []"]
        body = self.decl_lines()
        if self.escape_every:
            escape = self.decls[0].escape(0)
            body += [f"əgər d % {self.escape_every} == 0 onda",
                     f"    qaçan_{n}.əlavə({escape})", "son"]
        body.append("əgər d == 0 onda")
        if self.holder == "qlobal":
            bottom = self.bottom_lines(f"saxla_{n}") + ["qaytar [0, []]"]
        else:
            bottom = ["dəyişən burada = []"] + self.bottom_lines("burada")
            if self.holder == "dib":
                bottom += ["dəyişən c = 0"] + self.sum_lines("burada", "c") + ["qaytar [c, []]"]
            else:
                bottom += ["qaytar [0, burada]"]
        body += indent(bottom) + ["son"]
        body += [f"dəyişən alt = rek_{n}(d - 1)", f"alt[0] += {self.use()}", "qaytar alt"]
        out += [f"funksiya rek_{n}(d)"] + indent(body) + ["son"]
        out += [f"dəyişən cəm_{n} = 0", f"dəyişən yol_{n} = 0",
                f"hər t üçün 0..<{self.runs} içində", f"    saxla_{n} = []",
                f"    dəyişən a = rek_{n}({self.depth})", f"    cəm_{n} += a[0]"]
        out += indent(self.sum_lines("a[1]", f"yol_{n}"))
        out += ["son", f"dəyişən qlobal_{n} = 0"]
        out += self.sum_lines(f"saxla_{n}", f"qlobal_{n}")
        out += [f"dəyişən q_{n} = 0", f"hər f üçün qaçan_{n} içində", f"    q_{n} += f()", "son",
                f'yaz("p{n}", cəm_{n}, yol_{n}, qlobal_{n}, qaçan_{n}.uzunluq(), q_{n})']
        return out

    def generator_lines(self):
        n = self.n
        out = [f"// {n}: {self.describe()}", f"dəyişən saxla_{n} = []"]
        body = self.decl_lines()
        body.append("əgər d == 0 onda")
        bottom = ["ver g * 1000 + t"]
        if self.holder == "qlobal":
            bottom += self.bottom_lines(f"saxla_{n}") + ["qaytar g + t"]
        else:
            bottom += (["dəyişən burada = []"] + self.bottom_lines("burada")
                       + ["dəyişən c = g + t"] + self.sum_lines("burada", "c") + ["qaytar c"])
        body += indent(bottom) + ["son"]
        body += [f"qaytar dərin_{n}(d - 1, g, t) + {self.use()}"]
        out += [f"funksiya dərin_{n}(d, g, t)"] + indent(body) + ["son"]
        out += [f"generator funksiya gen_{n}(g)", f"    hər t üçün 0..<{self.yields} içində",
                f"        ver dərin_{n}({self.depth}, g, t)", "    son", "son"]
        steps = 2 * self.yields
        out += [f"dəyişən gs_{n} = []", f"dəyişən çıxış_{n} = []",
                f"hər g üçün 0..<{self.bodies} içində", f"    gs_{n}.əlavə(gen_{n}(g))",
                f"    çıxış_{n}.əlavə([])", "son", f"hər adım üçün 0..<{steps} içində",
                f"    hər g üçün 0..<{self.bodies} içində",
                f"        əgər gs_{n}[g] != boş onda",
                f"            çıxış_{n}[g].əlavə(gs_{n}[g].növbəti())", "        son", "    son"]
        for g, at in sorted(self.dropped.items()):
            out += [f"    əgər adım == {at - 1} onda", f"        gs_{n}[{g}] = boş", "    son"]
        out += ["son", f"gs_{n} = boş", f"dəyişən qlobal_{n} = 0"]
        out += self.sum_lines(f"saxla_{n}", f"qlobal_{n}")
        out += [f'yaz("p{n}", çıxış_{n}, qlobal_{n})']
        return out

    # What it must print.

    def frames_sum(self):
        return sum(sum(decl.value(d) for decl in self.decls) for d in range(1, self.depth + 1))

    def made_sum(self):
        _, _, value = RECORDS[self.record]
        return sum(value(i) for i in range(self.made))

    def model(self):
        if self.family == "rekursiya":
            return self.recursion_model()
        return self.generator_model()

    def recursion_model(self):
        frames = self.frames_sum()
        bottom = self.made_sum() if self.holder == "dib" else 0
        total = self.runs * (frames + bottom)
        on_way = self.runs * self.made_sum() if self.holder == "yol" else 0
        in_global = self.made_sum() if self.holder == "qlobal" else 0
        escaped = []
        if self.escape_every:
            decl = self.decls[0]
            escaped = [decl.value(d) for d in range(self.depth, -1, -1)
                       if d % self.escape_every == 0] * self.runs
        return (f"p{self.n} {total} {on_way} {in_global} {len(escaped)} {sum(escaped)}\n")

    def generator_model(self):
        steps = 2 * self.yields
        outputs = []
        finished = 0
        for g in range(self.bodies):
            values = []
            for t in range(self.yields):
                values.append(g * 1000 + t)
                bottom = g + t + (self.made_sum() if self.holder == "dib" else 0)
                values.append(bottom + self.frames_sum())
            # Dropped after `at` steps: the values of those steps only.
            at = self.dropped.get(g, steps)
            values = values[:at]
            if self.holder == "qlobal":
                # A body reaches its bottom's records once its deep `ver`
                # was resumed.
                finished += sum(1 for t in range(self.yields) if 2 * t + 1 < at)
            outputs.append("[" + ", ".join(map(str, values)) + "]")
        in_global = finished * self.made_sum() if self.holder == "qlobal" else 0
        return f"p{self.n} [{', '.join(outputs)}] {in_global}\n"


def main():
    uret_isleden.main(uret_isleden.Suite(Program, PRELUDE, SEED, COUNT, SANITIZED_COUNT, BATCH,
                                         SANITIZED_BATCH))


if __name__ == "__main__":
    main()
