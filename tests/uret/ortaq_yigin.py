#!/usr/bin/env python3
"""Self-checking programs over generator bodies that share one stack.

Past the bodies that hold a stack of their own, a thread's generator
bodies share a few: the frames of a body that waits are copied out while
another runs on its stack and copied back before it runs again. A seeded
generator writes programs that first hold more suspended generators than
have stacks of their own (6 to 66 more, 70 to 130 while 64 bodies take
one, each advanced once and kept in a list; every eighth program holds
none, the ordinary path), so that
everything after them runs on the shared stacks, then a random mix of
shapes, each printing values computed here:

- pipelines of one to five stages (`x * m + c`, the even ones, the first
  k, running sums, and the builtin `çevir`, `filtr` and `atla`), left
  with `dayan` by a consumer at the top level, in a function or in a
  generator body, which drops the rest of the pipeline mid-way;
- recursive generators: a tree walked by a generator that yields what
  the generators of its sub-trees yield, up to eight deep, keeping a
  local sum of what passed through;
- round-robin stepping with `.növbəti()` of several generators of mixed
  kinds until all end, from a function or a generator body (the order of
  the values is printed);
- a generator started and advanced at the top level, then consumed from
  inside another generator's body;
- bodies whose `ver` sits in nested loops, `əgər` arms and `cəhd et`
  blocks, with `dayan`, `davam et` and errors caught in the body, keeping
  local sums across suspensions;
- a body that resumes another generator from the bottom of a recursion a
  few hundred calls deep, each call keeping a local for its way back;
- errors raised in a body after some values, through stages, caught by a
  consumer at the top level, in a body or around a builtin;
- lambdas capturing a body's locals, yielded out and called after other
  generators ran, after their generator went on or was dropped;
- holders stepped once mid-way, from the top level or from a body.

Each `ver` stands alone, in a `seç` arm (three forms) or in a block
expression (a statement, a value, an argument): on the machine a body
suspends on a stack only in the last two, so both engines share the
stack. At its end each program steps every holder once more and prints
the sum of what they gave, computed in their frames, then runs them to
their end.

Every program runs alone on both engines (SIRAV_VM=0 and the default);
the sanitizer build runs fewer, SANITIZED_BATCH to a script, under
LeakSanitizer. See uret_isleden.py for the options (--seed, --count,
--batch, --only, --show, --keep).

Usage: ortaq_yigin.py --binary path/to/sirav-rs [--sanitized] [--leaks]
           [--seed N] [--count N] [--batch N] [--only I] [--show I]
           [--keep DIR]
"""

import itertools
import os
import random
import re

import uret_isleden

SEED = 64
COUNT = 300
SANITIZED_COUNT = 60
BATCH = 1
SANITIZED_BATCH = 10



def full_bodies():
    """How many bodies take a stack of their own before the rest share
    one: `Coroutine::kFullBodies`, as the source says."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "ortaq",
                          "korutin.h")
    with open(header, encoding="utf-8") as f:
        found = re.search(r"\bkFullBodies\s*=\s*(\d+)\s*;", f.read())
    if not found:
        raise SystemExit(f"{header}: no kFullBodies")
    return int(found.group(1))


OWN_STACKS = full_bodies()
# How many holders a program keeps beyond the bodies on stacks of their
# own, at most.
HOLDERS = (OWN_STACKS + 6, OWN_STACKS + 66)

PRELUDE = """funksiya heçnə(x)
    qaytar x
son
// The next value of `g`, or `boş` once it has ended.
funksiya addimla(g)
    cəhd et
        qaytar g.növbəti()
    tut (e: KolleksiyaXətası)
        qaytar boş
    son
son
// The values of the generators `gs`, stepped in turn until all end.
funksiya dövrə(gs)
    dəyişən gedir = []
    hər g üçün gs içində
        gedir.əlavə(doğru)
    son
    dəyişən qalan = gs.uzunluq()
    dəyişən sıra = []
    nə qədər ki qalan > 0
        hər i üçün 0..<gs.uzunluq() içində
            əgər gedir[i] onda
                dəyişən v = addimla(gs[i])
                əgər v == boş onda
                    gedir[i] = yanlış
                    qalan -= 1
                yoxsa
                    sıra.əlavə(v)
                son
            son
        son
    son
    qaytar sıra
son
// The same, yielded one by one from a body.
generator funksiya dövrə_gen(gs)
    dəyişən gedir = []
    hər g üçün gs içində
        gedir.əlavə(doğru)
    son
    dəyişən qalan = gs.uzunluq()
    nə qədər ki qalan > 0
        hər i üçün 0..<gs.uzunluq() içində
            əgər gedir[i] onda
                dəyişən v = addimla(gs[i])
                əgər v == boş onda
                    gedir[i] = yanlış
                    qalan -= 1
                yoxsa
                    seç v
                        hal _
                            ver v
                    son
                son
            son
        son
    son
son
// What `g` yields, then how many it yielded.
generator funksiya yığ(g)
    dəyişən say = 0
    hər x üçün g içində
        say += 1
        blok
            ver x
        son
    son
    ver say
son
"""


class Raised(Exception):
    """An error a modelled body raises, with its message."""

    def __init__(self, message):
        super().__init__(message)
        self.message = message


class Break(Exception):
    pass


class Continue(Exception):
    pass


def indent(lines, depth=1):
    return ["    " * depth + line if line else line for line in lines]


def shown(value, inner=False):
    """How `yaz` prints a value: texts bare, in a list quoted."""
    if value is None:
        return "boş"
    if isinstance(value, str):
        return f'"{value}"' if inner else value
    if isinstance(value, list):
        return "[" + ", ".join(shown(v, True) for v in value) + "]"
    return str(value)


def line(*values):
    return " ".join(shown(v) for v in values)


def first(iterator, k):
    return list(itertools.islice(iterator, k))


class Gen:
    """An expression that makes a fresh generator: its text, and `model()`,
    a fresh Python iterator of what it yields (raising `Raised` where the
    body raises)."""

    def __init__(self, text, model, kind):
        self.text, self.model, self.kind = text, model, kind

    def values(self):
        return list(self.model())


# Where a `ver` stands: alone, in a `seç` arm or in a block expression.
VER_PLACES = ["tək", "seç", "seç hal", "seç şərt", "blok", "blok dəyişən", "blok arqument"]

# A block of a generated body: statements as tuples.
#   ("cəm", expr)              cəm += expr
#   ("ver", expr, place)
#   ("yerli", name, expr)      dəyişən name = expr
#   ("hər", var, n, body)      hər var üçün 0..<n içində
#   ("təkrarla", n, body)
#   ("nə qədər", var, n, body) a counter counted at the start of each turn
#   ("əgər", cond, then, else)
#   ("cəhd", body, handler)
#   ("at", cond)               an error raised when cond holds
#   ("dayan", cond), ("davam", cond)
# An expression is (terms, constant), terms [(coefficient, name)]; a
# condition (expr, modulus, remainder).


def expr_text(expr):
    terms, constant = expr
    parts = [name if c == 1 else f"{name} * {c}" for c, name in terms]
    if constant or not parts:
        parts.append(str(constant))
    return " + ".join(parts)


def expr_value(expr, env):
    terms, constant = expr
    return sum(c * env[name] for c, name in terms) + constant


def cond_text(cond):
    expr, modulus, remainder = cond
    return f"({expr_text(expr)}) % {modulus} == {remainder}"


def cond_value(cond, env):
    expr, modulus, remainder = cond
    return expr_value(expr, env) % modulus == remainder


class Program(uret_isleden.SeededProgram):
    """One program: its text (every top-level name ends in `_{n}` or
    `_{n}_{k}`) and what it must print."""

    def emit(self, lines):
        self.lines += lines

    def say(self, label, *values):
        """Prints `label` and the values (their texts): the line of text
        and the line it must print."""
        self.out.append(line(label, *values[1::2]))
        return f'yaz("{label}", {", ".join(values[0::2])})'

    def ver(self, expr, place=None):
        """The lines of a `ver` of `expr` (evaluated once, where it stands)."""
        rng = self.rng
        if place is None:
            place = "tək" if rng.random() < 0.3 else rng.choice(VER_PLACES[1:])
        if place == "tək":
            return [f"ver {expr}"]
        if place == "seç":
            return ["seç 1", "    hal _", f"        ver {expr}", "son"]
        if place == "seç hal":
            k = rng.randint(0, 9)
            return [f"seç {k}", f'    hal {k + 1} -> yaz("heç vaxt")', f"    hal {k}",
                    f"        ver {expr}", "    digər hallarda", '        yaz("heç vaxt")', "son"]
        if place == "seç şərt":
            return ["seç", '    hal yanlış -> yaz("heç vaxt")', f"    hal doğru -> ver {expr}", "son"]
        if place == "blok":
            return ["blok", f"    ver {expr}", "son"]
        if place == "blok dəyişən":
            return [f"dəyişən {self.name('bq')} = blok", f"    ver {expr}", "son"]
        return ["heçnə(blok", f"    ver {expr}", "son)"]

    # The programs.

    def build(self):
        rng = self.rng
        n = self.n
        self.holders = 0 if n % 8 == 7 else rng.randint(*HOLDERS)
        if self.holders:
            self.make_holders()
        shapes = [SHAPES[n % len(SHAPES)]]
        shapes += [rng.choice(SHAPES) for _ in range(rng.randint(2, 5))]
        for j, shape in enumerate(shapes):
            if shape == "tutan addımı" and not self.holders:
                shape = "boru"
            self.label = f"s{n}.{j}"
            self.lines.append(f"// {shape}")
            getattr(self, SHAPE_METHODS[shape])()
        if self.holders:
            self.finish_holders()

    # Holders: generators suspended from the start, each at its first value,
    # whose frames must survive everything after.

    def make_holders(self):
        rng, n, count = self.rng, self.n, self.holders
        k = rng.randint(0, 9)
        self.emit(holder_lines(n, k))
        # Enough of the kinds that suspend on a stack on the machine too.
        kinds = [rng.randint(1, 4) for _ in range(OWN_STACKS + 2)]
        kinds += [rng.randint(1, 5) for _ in range(count - len(kinds))]
        rng.shuffle(kinds)
        self.holder_values = [HOLDER_MODELS[kind](i, k) for i, kind in enumerate(kinds)]
        self.holder_next = [1] * count
        where = rng.choice(["üst", "funksiya"])
        self.parts.append(f"{count} tutan ({where})")
        makers = ", ".join(f"tutan{i}_{n}" for i in range(1, 6))
        make = [f"dəyişən yaradan = [{makers}][növlər[i] - 1]", "dəyişən g = yaradan(i)",
                "ilk_cəm += g.növbəti()", "tutanlar.əlavə(g)"]
        kinds_text = f"[{', '.join(map(str, kinds))}]"
        first_sum = sum(v[0] for v in self.holder_values)
        if where == "üst":
            make = [text.replace("növlər", f"növlər_{n}").replace("tutanlar", f"tutanlar_{n}")
                    .replace("ilk_cəm", f"ilk_cəm_{n}") for text in make]
            self.emit([f"dəyişən növlər_{n} = {kinds_text}", f"dəyişən tutanlar_{n} = []",
                       f"dəyişən ilk_cəm_{n} = 0", f"hər i üçün 0..<{count} içində"]
                      + indent(make) + ["son"])
        else:
            self.emit([f"funksiya tut_{n}(növlər)", "    dəyişən tutanlar = []",
                       "    dəyişən ilk_cəm = 0", "    hər i üçün 0..<növlər.uzunluq() içində"]
                      + indent(make, 2) + ["    son", f'    yaz("t{n} ilk", ilk_cəm)',
                                           "    qaytar tutanlar", "son",
                                           f"dəyişən tutanlar_{n} = tut_{n}({kinds_text})"])
            self.out.append(line(f"t{n} ilk", first_sum))
        if where == "üst":
            self.emit([self.say(f"t{n}", f"tutanlar_{n}.uzunluq()", count, f"ilk_cəm_{n}",
                                first_sum)])

    def finish_holders(self):
        n, count = self.n, self.holders
        order = "0..<" if self.rng.random() < 0.5 else "tərs"
        span = f"0..<{count}" if order == "0..<" else f"{count - 1}..0"
        step_sum = 0
        rest_sum = rest_count = 0
        for i, values in enumerate(self.holder_values):
            step_sum += values[self.holder_next[i]]
            rest = values[self.holder_next[i] + 1:]
            rest_sum += sum(rest)
            rest_count += len(rest)
        self.emit([f"dəyişən son_cəm_{n} = 0", f"hər i üçün {span} içində",
                   f"    son_cəm_{n} += tutanlar_{n}[i].növbəti()", "son",
                   f"dəyişən qalan_{n} = 0", f"dəyişən sayı_{n} = 0",
                   f"hər g üçün tutanlar_{n} içində", "    hər x üçün g içində",
                   f"        qalan_{n} += x", f"        sayı_{n} += 1", "    son", "son",
                   self.say(f"son{n}", f"son_cəm_{n}", step_sum, f"qalan_{n}", rest_sum,
                            f"sayı_{n}", rest_count)])

    # Generators of mixed kinds.

    def gen(self, budget, kinds=None):
        """A generator expression of a random kind; `budget` bounds how many
        generators it nests."""
        if kinds is None:
            kinds = ["sayan", "siyahı", "ağac", "iç-içə"]
            if budget > 0:
                kinds += ["mərhələ", "mərhələ", "növbə", "dərin"]
        kind = self.rng.choice(kinds)
        return getattr(self, GEN_METHODS[kind])(budget - 1)

    def gen_counter(self, budget):
        rng = self.rng
        u = self.name("sayan")
        a, m, count = rng.randint(0, 9), rng.randint(1, 4), rng.randint(1, 6)
        loop = rng.choice(["hər", "nə qədər ki", "təkrarla"])
        lines = [f"generator funksiya {u}(a, m, n)", "    dəyişən cəm = a"]
        if loop == "hər":
            lines += ["    hər i üçün 0..<n içində"] + indent(
                ["cəm += i * m"] + self.ver("cəm + i"), 2)
        elif loop == "nə qədər ki":
            lines += ["    dəyişən i = 0", "    nə qədər ki i < n"] + indent(
                ["cəm += i * m"] + self.ver("cəm + i") + ["i += 1"], 2)
        else:
            lines += ["    dəyişən i = -1", "    təkrarla n dəfə"] + indent(
                ["i += 1", "cəm += i * m"] + self.ver("cəm + i"), 2)
        self.emit(lines + ["    son", "son"])

        def model():
            total = a
            for i in range(count):
                total += i * m
                yield total + i

        return Gen(f"{u}({a}, {m}, {count})", model, f"sayan ({loop})")

    def gen_list(self, budget):
        rng = self.rng
        u = self.name("mənbə")
        values = [rng.randint(0, 20) for _ in range(rng.randint(0, 10))]
        self.emit([f"generator funksiya {u}(l)", "    hər x üçün l içində"]
                  + indent(self.ver("x"), 2) + ["    son", "son"])
        return Gen(f"{u}({shown(values)})", lambda: iter(values), "siyahı")

    def gen_stage(self, budget, source=None):
        """A stage over `source` (a generator of its own when none)."""
        rng = self.rng
        source = source or self.gen(budget)
        stage = rng.choice(["xəritə", "cüt", "götür", "cəm", "çevir", "filtr", "atla"])
        m, c, k = rng.randint(1, 4), rng.randint(0, 7), rng.randint(0, 6)
        up = source.model
        kind = f"{stage}({source.kind})"
        if stage == "çevir":
            return Gen(f"{source.text}.çevir((x) => x * {m} + {c})",
                       lambda: (x * m + c for x in up()), kind)
        if stage == "filtr":
            return Gen(f"{source.text}.filtr((x) => x % 2 == 1)",
                       lambda: (x for x in up() if x % 2 == 1), kind)
        if stage == "atla":
            return Gen(f"{source.text}.atla({k})", lambda: itertools.islice(up(), k, None), kind)
        u = self.name(stage)
        if stage == "xəritə":
            body = ["hər x üçün g içində"] + indent(self.ver(f"x * {m} + {c}")) + ["son"]

            def model():
                for x in up():
                    yield x * m + c
        elif stage == "cüt":
            body = ["hər x üçün g içində", "    əgər x % 2 == 0 onda"] + indent(
                self.ver("x"), 2) + ["    son", "son"]

            def model():
                for x in up():
                    if x % 2 == 0:
                        yield x
        elif stage == "götür":
            body = ["dəyişən say = 0", "hər x üçün g içində", f"    əgər say == {k} onda",
                    "        qaytar", "    son", "    say += 1"] + indent(self.ver("x")) + ["son"]

            def model():
                say = 0
                for x in up():
                    if say == k:
                        return
                    say += 1
                    yield x
        else:
            body = [f"dəyişən cəm = {c}", "hər x üçün g içində", "    cəm += x"] + indent(
                self.ver("cəm")) + ["son"]

            def model():
                total = c
                for x in up():
                    total += x
                    yield total
        self.emit([f"generator funksiya {u}(g)"] + indent(body) + ["son"])
        return Gen(f"{u}({source.text})", model, kind)

    def gen_tree(self, budget, depth=None):
        rng = self.rng
        depth = depth if depth is not None else rng.randint(1, 4)
        tree = self.tree(depth, [rng.randint(depth + 3, 3 * depth + 6)])
        u = self.name("gəz")
        after = rng.random() < 0.6
        lines = [f"generator funksiya {u}(t, d)", "    dəyişən alt = 0"]
        lines += indent(self.ver("t[0] * 10 + d"))
        lines += ["    hər c üçün t[1] içində", f"        hər x üçün {u}(c, d + 1) içində",
                  "            alt += x % 7"] + indent(self.ver("x"), 3) + ["        son", "    son"]
        if after:
            lines += indent(self.ver("1000 + alt * 10 + d"))
        self.emit(lines + ["son"])

        def walk(node, d):
            alt = 0
            yield node[0] * 10 + d
            for child in node[1]:
                for x in walk(child, d + 1):
                    alt += x % 7
                    yield x
            if after:
                yield 1000 + alt * 10 + d

        return Gen(f"{u}({tree_text(tree)}, 0)", lambda: walk(tree, 0), f"ağac {depth}")

    def tree(self, depth, budget):
        """A tree `depth` deep along its first children, of at most about
        `budget[0]` nodes."""
        rng = self.rng
        budget[0] -= 1
        children = []
        if depth > 0:
            children.append(self.tree(depth - 1, budget))
            while budget[0] > 0 and rng.random() < 0.4:
                children.insert(rng.randrange(len(children) + 1),
                                self.tree(rng.randrange(depth), budget))
        return (rng.randint(1, 9), children)

    def gen_zip(self, budget):
        a, b = self.gen(budget), self.gen(budget)
        u = self.name("növbə")
        self.emit([f"generator funksiya {u}(a, b)", "    dəyişən sa = 0", "    nə qədər ki doğru",
                   "        dəyişən x = addimla(a)", "        dəyişən y = addimla(b)",
                   "        əgər x == boş və y == boş onda", "            qaytar", "        son",
                   "        əgər x != boş onda", "            sa += x"]
                  + indent(self.ver("x"), 3)
                  + ["        son", "        əgər y != boş onda"] + indent(self.ver("y + sa"), 3)
                  + ["        son", "    son", "son"])

        def model():
            ia, ib = a.model(), b.model()
            sa = 0
            while True:
                x, y = next(ia, None), next(ib, None)
                if x is None and y is None:
                    return
                if x is not None:
                    sa += x
                    yield x
                if y is not None:
                    yield y + sa

        return Gen(f"{u}({a.text}, {b.text})", model, f"növbə({a.kind}, {b.kind})")

    def gen_deep(self, budget, source=None):
        """A body that takes each value of `source` at the bottom of a
        recursion `d` calls deep."""
        rng = self.rng
        source = source or self.gen(budget)
        d = rng.randint(20, 100) if rng.random() < 0.5 else rng.randint(200, 400)
        f, u = self.deep_helper(), self.name("dərinə")
        self.emit([f"generator funksiya {u}(g, d)", "    dəyişən cəm = 0",
                   f"    dəyişən v = {f}(d, g)", "    nə qədər ki v != boş", "        cəm += v"]
                  + indent(self.ver("v"), 2) + [f"        v = {f}(d, g)", "    son"]
                  + indent(self.ver("cəm")) + ["son"])
        extra = deep_extra(d)

        def model():
            total = 0
            for x in source.model():
                total += x + extra
                yield x + extra
            yield total

        return Gen(f"{u}({source.text}, {d})", model, f"dərin {d}({source.kind})")

    def deep_helper(self):
        f = self.name("dərin")
        self.emit([f"funksiya {f}(d, g)", "    əgər d == 0 onda", "        qaytar addimla(g)",
                   "    son", "    dəyişən yerli = d % 3", f"    dəyişən r = {f}(d - 1, g)",
                   "    əgər r == boş onda", "        qaytar boş", "    son", "    qaytar r + yerli",
                   "son"])
        return f

    # Bodies of nested statements.

    def gen_nested(self, budget, message=None):
        """A body of nested loops, conditions and `cəhd` blocks around its
        `ver`s; with `message`, an error of it raised somewhere in the
        body, outside every `cəhd`."""
        rng = self.rng
        a = rng.randint(0, 9)
        for _ in range(50):
            self.body_names = 0
            body = self.block(0, ["cəm", "a"], False, False, message)
            body.append(("ver", (([(1, "cəm")], 0)), self.pick_place()))
            if message and not any(s[0] == "at" for s in body):
                body.append(("at", None))
            count = 0
            try:
                for _ in itertools.islice(self.run_body(body, a, message), 61):
                    count += 1
            except Raised:
                pass
            if count <= 60:
                break
        u = self.name("içiçə")
        self.emit([f"generator funksiya {u}(a)", "    dəyişən cəm = a"]
                  + indent(self.block_lines(body, message)) + ["son"])
        kinds = sorted({s[0] for s in walk_statements(body)} - {"cəm", "ver", "yerli"})
        return Gen(f"{u}({a})", lambda: self.run_body(body, a, message),
                   f"iç-içə {'+'.join(kinds)}")

    def pick_place(self):
        rng = self.rng
        return "tək" if rng.random() < 0.3 else rng.choice(VER_PLACES[1:])

    def expr(self, scope):
        rng = self.rng
        names = rng.sample(scope, min(len(scope), rng.randint(1, 2)))
        return ([(rng.randint(1, 3), name) for name in names], rng.randint(0, 5))

    def cond(self, scope):
        rng = self.rng
        modulus = rng.randint(2, 3)
        return (self.expr(scope), modulus, rng.randrange(modulus))

    def block(self, depth, scope, in_try, in_loop, message):
        rng = self.rng
        scope = list(scope)
        out = []
        for _ in range(rng.randint(1, 4 if depth < 2 else 2)):
            kinds = ["cəm", "ver", "ver", "yerli"]
            if depth < 3:
                kinds += ["hər", "təkrarla", "nə qədər", "əgər", "cəhd"]
            if in_try:
                kinds.append("at")
            if message and not in_try:
                kinds.append("at")
            if in_loop:
                kinds += ["dayan", "davam"]
            kind = rng.choice(kinds)
            if kind == "cəm":
                out.append(("cəm", self.expr(scope)))
            elif kind == "ver":
                out.append(("ver", self.expr(scope), self.pick_place()))
            elif kind == "yerli":
                self.body_names += 1
                name = f"y{self.body_names}"
                out.append(("yerli", name, self.expr(scope)))
                scope.append(name)
            elif kind in ("hər", "nə qədər"):
                self.body_names += 1
                var = ("i" if kind == "hər" else "c") + str(self.body_names)
                body = self.block(depth + 1, scope + [var], in_try, True, message)
                out.append((kind, var, rng.randint(1, 3), body))
            elif kind == "təkrarla":
                out.append((kind, rng.randint(1, 3),
                            self.block(depth + 1, scope, in_try, True, message)))
            elif kind == "əgər":
                other = self.block(depth + 1, scope, in_try, in_loop, message) if rng.random(
                ) < 0.5 else []
                out.append(("əgər", self.cond(scope),
                            self.block(depth + 1, scope, in_try, in_loop, message), other))
            elif kind == "cəhd":
                out.append(("cəhd", self.block(depth + 1, scope, True, in_loop, message),
                            self.block(depth + 1, scope, in_try, in_loop, message)))
            elif kind == "at":
                # Inside a `cəhd` an error of the body's own; outside, the
                # error that leaves it.
                out.append(("at", self.cond(scope) if in_try else None))
                if not in_try:
                    break
            else:
                out.append((kind, self.cond(scope)))
        return out

    def block_lines(self, block, message):
        out = []
        for s in block:
            kind = s[0]
            if kind == "cəm":
                out.append(f"cəm += {expr_text(s[1])}")
            elif kind == "ver":
                out += self.ver(expr_text(s[1]), s[2])
            elif kind == "yerli":
                out.append(f"dəyişən {s[1]} = {expr_text(s[2])}")
            elif kind == "hər":
                out += [f"hər {s[1]} üçün 0..<{s[2]} içində"] + indent(
                    self.block_lines(s[3], message)) + ["son"]
            elif kind == "nə qədər":
                out += [f"dəyişən {s[1]} = 0", f"nə qədər ki {s[1]} < {s[2]}",
                        f"    {s[1]} += 1"] + indent(self.block_lines(s[3], message)) + ["son"]
            elif kind == "təkrarla":
                out += [f"təkrarla {s[1]} dəfə"] + indent(self.block_lines(s[2], message)) + ["son"]
            elif kind == "əgər":
                out += [f"əgər {cond_text(s[1])} onda"] + indent(self.block_lines(s[2], message))
                if s[3]:
                    out += ["yoxsa"] + indent(self.block_lines(s[3], message))
                out.append("son")
            elif kind == "cəhd":
                out += ["cəhd et"] + indent(self.block_lines(s[1], message)) + [
                    "tut (e)"] + indent(self.block_lines(s[2], message) or ["cəm += 1"]) + ["son"]
            elif kind == "at":
                if s[1] is None:
                    out.append(f'at DəyərXətası("{message}")')
                else:
                    out += [f"əgər {cond_text(s[1])} onda", '    at DəyərXətası("iç")', "son"]
            else:
                word = "dayan" if kind == "dayan" else "davam et"
                out += [f"əgər {cond_text(s[1])} onda", f"    {word}", "son"]
        return out

    def run_body(self, body, a, message):
        env = {"cəm": a, "a": a}
        yield from self.run_block(body, env, message)

    def run_block(self, block, env, message):
        for s in block:
            kind = s[0]
            if kind == "cəm":
                env["cəm"] += expr_value(s[1], env)
            elif kind == "ver":
                yield expr_value(s[1], env)
            elif kind == "yerli":
                env[s[1]] = expr_value(s[2], env)
            elif kind in ("hər", "nə qədər", "təkrarla"):
                turns = s[1] if kind == "təkrarla" else s[2]
                body = s[2] if kind == "təkrarla" else s[3]
                for t in range(turns):
                    if kind == "hər":
                        env[s[1]] = t
                    elif kind == "nə qədər":
                        env[s[1]] = t + 1
                    try:
                        yield from self.run_block(body, env, message)
                    except Continue:
                        continue
                    except Break:
                        break
            elif kind == "əgər":
                yield from self.run_block(s[2] if cond_value(s[1], env) else s[3], env, message)
            elif kind == "cəhd":
                try:
                    yield from self.run_block(s[1], env, message)
                except Raised as e:
                    if e.message != "iç":
                        raise
                    if s[2]:
                        yield from self.run_block(s[2], env, message)
                    else:
                        env["cəm"] += 1
            elif kind == "at":
                if s[1] is None:
                    raise Raised(message)
                if cond_value(s[1], env):
                    raise Raised("iç")
            elif cond_value(s[1], env):
                raise Break() if kind == "dayan" else Continue()

    # Consumers: each prints what a generator gave.

    def consume(self, gen, how=None):
        rng = self.rng
        how = how or rng.choice(["yay", "hər", "ilk", "siyahı", "cəm", "növbəti", "yığ"])
        values = gen.values()
        label = self.label
        if how == "yay":
            self.emit([self.say(label, f"[...{gen.text}]", values)])
        elif how == "hər":
            u = self.name("l")
            self.emit([f"dəyişən {u} = []", f"hər x üçün {gen.text} içində", f"    {u}.əlavə(x)",
                       "son", self.say(label, u, values)])
        elif how == "ilk":
            k = rng.randint(0, len(values) + 1)
            self.emit([self.say(label, f"{gen.text}.ilk({k})", values[:k])])
        elif how == "siyahı":
            self.emit([self.say(label, f"{gen.text}.siyahıyaÇevir()", values)])
        elif how == "cəm":
            self.emit([self.say(label, f"{gen.text}.cəm()", sum(values))])
        elif how == "növbəti":
            u = self.name("g")
            k = rng.randint(1, len(values) + 1)
            pairs = [part for v in values[:k] + [None] * (k - len(values))
                     for part in (f"addimla({u})", v)]
            self.emit([f"dəyişən {u} = {gen.text}", self.say(label, *pairs)])
        else:
            self.emit([self.say(label, f"[...yığ({gen.text})]", values + [len(values)])])
        return how

    # The shapes.

    def shape_pipeline(self):
        rng = self.rng
        stages = rng.randint(1, 5)
        pipe = self.gen(0, ["sayan", "siyahı"])
        for _ in range(stages):
            pipe = self.gen_stage(0, pipe)
        k = rng.randint(1, 8)
        values = first(pipe.model(), k)
        where = rng.choice(["üst", "funksiya", "gövdə"])
        self.parts.append(f"boru {stages} ({where}, {k}): {pipe.kind}")
        label = self.label
        if where == "üst":
            u = self.name("alınan")
            self.emit([f"dəyişən {u} = []", f"hər x üçün {pipe.text} içində",
                       f"    {u}.əlavə(x)", f"    əgər {u}.uzunluq() == {k} onda", "        dayan",
                       "    son", "son", self.say(label, u, values)])
        elif where == "funksiya":
            u = self.name("işlə")
            self.emit([f"funksiya {u}(g, k)", "    dəyişən alınan = []", "    hər x üçün g içində",
                       "        alınan.əlavə(x)", "        əgər alınan.uzunluq() == k onda",
                       "            dayan", "        son", "    son", "    qaytar alınan", "son",
                       self.say(label, f"{u}({pipe.text}, {k})", values)])
        else:
            u = self.name("yığan")
            self.emit([f"generator funksiya {u}(g, k)", "    dəyişən alınan = []",
                       "    hər x üçün g içində", "        alınan.əlavə(x)"]
                      + indent(self.ver("x"), 2)
                      + ["        əgər alınan.uzunluq() == k onda", "            dayan", "        son",
                         "    son"] + indent(self.ver("alınan.uzunluq()")) + ["son",
                      self.say(label, f"[...{u}({pipe.text}, {k})]", values + [len(values)])])

    def shape_tree(self):
        tree = self.gen_tree(0, self.rng.randint(2, 8))
        how = self.consume(tree)
        self.parts.append(f"{tree.kind} ({how})")

    def shape_round_robin(self):
        rng = self.rng
        gens = [self.gen(rng.randint(0, 2)) for _ in range(rng.randint(3, 6))]
        order = []
        iterators = [g.model() for g in gens]
        live = [True] * len(gens)
        while any(live):
            for i, it in enumerate(iterators):
                if live[i]:
                    v = next(it, None)
                    if v is None:
                        live[i] = False
                    else:
                        order.append(v)
        texts = f"[{', '.join(g.text for g in gens)}]"
        where = rng.choice(["funksiya", "gövdə"])
        self.parts.append(f"dövrə ({where}): {', '.join(g.kind for g in gens)}")
        call = f"dövrə({texts})" if where == "funksiya" else f"[...dövrə_gen({texts})]"
        self.emit([self.say(self.label, call, order)])

    def shape_handed(self):
        """Started and advanced at the top level, consumed in a body."""
        rng = self.rng
        gen = self.gen(rng.randint(0, 2))
        values = gen.values()
        ahead = rng.randint(0, len(values))
        g, u = self.name("ön"), self.name("içəri")
        m = rng.randint(1, 3)
        self.emit([f"dəyişən {g} = {gen.text}", f"dəyişən {g}_alınan = []",
                   f"təkrarla {ahead} dəfə", f"    {g}_alınan.əlavə({g}.növbəti())", "son",
                   self.say(self.label + " ön", f"{g}_alınan", values[:ahead])])
        between = rng.random() < 0.5
        if between:
            self.consume(self.gen(1))
        how = rng.choice(["hər", "növbəti"])
        if how == "hər":
            loop = ["hər x üçün g içində", "    cəm += x"] + indent(self.ver(f"x * {m}")) + ["son"]
        else:
            loop = ["dəyişən x = addimla(g)", "nə qədər ki x != boş", "    cəm += x"] + indent(
                self.ver(f"x * {m}")) + ["    x = addimla(g)", "son"]
        self.emit([f"generator funksiya {u}(g)", "    dəyişən cəm = 0"] + indent(loop)
                  + indent(self.ver("cəm")) + ["son"])
        rest = values[ahead:]
        self.emit([self.say(self.label, f"[...{u}({g})]", [x * m for x in rest] + [sum(rest)])])
        self.parts.append(f"ötürülən ({how}{', arada' if between else ''}): {gen.kind}")

    def shape_nested(self):
        gen = self.gen_nested(0)
        if self.rng.random() < 0.3:
            gen = self.gen_stage(0, gen)
        how = self.consume(gen)
        self.parts.append(f"{gen.kind} ({how})")

    def shape_deep(self):
        rng = self.rng
        source = self.gen(rng.randint(0, 2))
        if rng.random() < 0.6:
            gen = self.gen_deep(0, source)
            how = self.consume(gen)
            self.parts.append(f"{gen.kind} ({how})")
            return
        # The recursion at the top level.
        d = rng.randint(100, 400)
        f, g, u = self.deep_helper(), self.name("g"), self.name("l")
        extra = deep_extra(d)
        self.emit([f"dəyişən {g} = {source.text}", f"dəyişən {u} = []",
                   f"dəyişən {u}_v = {f}({d}, {g})", f"nə qədər ki {u}_v != boş",
                   f"    {u}.əlavə({u}_v)", f"    {u}_v = {f}({d}, {g})", "son",
                   self.say(self.label, u, [x + extra for x in source.values()])])
        self.parts.append(f"dərin {d} üstdə ({source.kind})")

    def shape_error(self):
        rng = self.rng
        message = f"sınıq {self.n}.{self.count}"
        if rng.random() < 0.5:
            gen = self.gen_nested(0, message)
        else:
            u = self.name("xətalı")
            a, count = rng.randint(0, 9), rng.randint(0, 5)
            self.emit([f"generator funksiya {u}(a, n)", "    dəyişən c = a",
                       "    hər i üçün 0..<n içində", "        c += i + 1"]
                      + indent(self.ver("c"), 2) + ["    son", f'    at DəyərXətası("{message}")',
                                                    "son"])

            def model():
                c = a
                for i in range(count):
                    c += i + 1
                    yield c
                raise Raised(message)

            gen = Gen(f"{u}({a}, {count})", model, "xətalı")
        for _ in range(rng.randint(0, 2)):
            gen = self.gen_stage(0, gen) if rng.random() < 0.7 else self.gen_deep(0, gen)
        got, error = [], None
        try:
            for x in gen.model():
                got.append(x)
        except Raised as e:
            error = e.message
        where = rng.choice(["üst", "gövdə", "siyahı"])
        self.parts.append(f"xəta ({where}): {gen.kind}")
        label = self.label
        if where == "üst":
            s, c = self.name("cəm"), self.name("say")
            self.emit([f"dəyişən {s} = 0", f"dəyişən {c} = 0", "cəhd et",
                       f"    hər x üçün {gen.text} içində", f"        {s} += x", f"        {c} += 1",
                       "    son", "    " + self.say(label, '"bitdi"', "bitdi", s, sum(got), c,
                                                     len(got)),
                       "tut (e)", "    " + self.say(label, "e.mesaj", error, s, sum(got), c,
                                                    len(got)), "son"])
            if error is None:
                self.out.pop()
            else:
                del self.out[-2]
        elif where == "gövdə":
            u = self.name("tutucu")
            self.emit([f"generator funksiya {u}(g)", "    dəyişən cəm = 0", "    cəhd et",
                       "        hər x üçün g içində", "            cəm += x"]
                      + indent(self.ver("x"), 3) + ["        son", "    tut (e)"]
                      + indent(self.ver("e.mesaj"), 2) + ["    son"] + indent(self.ver("cəm"))
                      + ["son"])
            shown_values = got + ([error] if error is not None else []) + [sum(got)]
            self.emit([self.say(label, f"[...{u}({gen.text})]", shown_values)])
        else:
            self.emit(["cəhd et", "    " + self.say(label, f"{gen.text}.siyahıyaÇevir()", got),
                       "tut (e)", "    " + self.say(label, "e.mesaj", error), "son"])
            if error is None:
                self.out.pop()
            else:
                del self.out[-2]

    def shape_lambdas(self):
        rng = self.rng
        u = self.name("lam")
        a, count, c, m, z = (rng.randint(0, 9), rng.randint(1, 4), rng.randint(0, 5),
                             rng.randint(1, 4), rng.randint(1, 3))
        self.emit([f"generator funksiya {u}(a, n)", "    dəyişən yerli = a",
                   "    hər i üçün 0..<n içində", f"        yerli += i + {c}",
                   f"        dəyişən z = i * {z}"] + indent(
                       self.ver(f"(x) => x * {m} + yerli + i + z"), 2)
                  + ["    son", "    yerli += 1000", "son"])
        how = rng.choice(["hamısı", "növbəti", "atılan"])
        fs = self.name("fs")
        if how == "hamısı":
            taken = count
            local = a + sum(i + c for i in range(count)) + 1000
            self.emit([f"dəyişən {fs} = [...{u}({a}, {count})]"])
        else:
            taken = rng.randint(1, count)
            local = a + sum(i + c for i in range(taken))
            g = self.name("g")
            self.emit([f"dəyişən {g} = {u}({a}, {count})", f"dəyişən {fs} = []",
                       f"təkrarla {taken} dəfə", f"    {fs}.əlavə({g}.növbəti())", "son"])
            if how == "atılan":
                self.emit([f"{g} = boş"])
        # Other generators run before the lambdas are called.
        self.consume(self.gen(2))
        x0 = rng.randint(0, 9)
        results = [x0 * m + local + i + i * z for i in range(taken)]
        where = rng.choice(["üst", "gövdə"])
        if where == "üst":
            r = self.name("r")
            self.emit([f"dəyişən {r} = []", f"hər f üçün {fs} içində", f"    {r}.əlavə(f({x0}))",
                       "son", self.say(self.label, r, results)])
        else:
            call = self.name("çağır")
            self.emit([f"generator funksiya {call}(fs, x0)", "    hər f üçün fs içində"]
                      + indent(self.ver("f(x0)"), 2) + ["    son", "son",
                      self.say(self.label, f"[...{call}({fs}, {x0})]", results)])
        self.parts.append(f"lambda ({how}, {where})")

    def shape_holder_step(self):
        """Steps a few holders once, from the top level or from a body."""
        rng, n = self.rng, self.n
        fresh = [i for i in range(self.holders) if self.holder_next[i] == 1]
        picked = rng.sample(fresh, min(len(fresh), rng.randint(1, 10)))
        values = []
        for i in picked:
            values.append(self.holder_values[i][1])
            self.holder_next[i] = 2
        where = rng.choice(["üst", "gövdə"])
        self.parts.append(f"tutan addımı ({where}, {len(picked)})")
        if where == "üst":
            s = self.name("cəm")
            self.emit([f"dəyişən {s} = 0", f"hər i üçün {shown(picked)} içində",
                       f"    {s} += tutanlar_{n}[i].növbəti()", "son",
                       self.say(self.label, s, sum(values))])
        else:
            u = self.name("addımlayan")
            self.emit([f"generator funksiya {u}(ts, ix)", "    hər i üçün ix içində"]
                      + indent(self.ver("ts[i].növbəti()"), 2) + ["    son", "son",
                      self.say(self.label, f"[...{u}(tutanlar_{n}, {shown(picked)})]", values)])


def walk_statements(block):
    for s in block:
        yield s
        for part in s[1:]:
            if isinstance(part, list):
                yield from walk_statements(part)


def tree_text(node):
    return f"[{node[0]}, [{', '.join(tree_text(c) for c in node[1])}]]"


def deep_extra(d):
    """What the way back of a recursion `d` deep adds to a value."""
    return sum(e % 3 for e in range(1, d + 1))


def holder_lines(n, k):
    """The five kinds of holder: the first four suspend in a `seç` arm or a
    block expression (on a stack on both engines), the fifth in a loop."""
    return [
        f"generator funksiya tutan1_{n}(i)", f"    dəyişən a = i * 7 + {k}", "    dəyişən l = [i, a]",
        "    seç i % 3", "        hal 0", "            ver a", "        hal 1",
        "            ver a + 1", "        digər hallarda", "            ver a + 2", "    son",
        "    a += l[0] + 3", "    dəyişən b = a * 2", "    ver a + b", "    l.əlavə(b)",
        "    ver l[0] + l[1] + l[2]", "son",
        f"generator funksiya tutan2_{n}(i)", f"    dəyişən s = i + {k}",
        "    hər j üçün 0..<3 içində", "        s += j * i", "        dəyişən q = heçnə(blok",
        "            ver s + j", "        son)", "        s += 1", "    son", "son",
        f"generator funksiya tutan3_{n}(i)", "    dəyişən t = [i]", "    hər j üçün 1..3 içində",
        "        əgər (i + j) % 2 == 0 onda", "            blok",
        "                dəyişən u = t[0] * j", f"                ver u + {k}",
        "                t[0] = u + 1", "            son", "        yoxsa", "            seç",
        '                hal j > 5 -> yaz("heç vaxt")', "                hal doğru",
        "                    ver t[0] + j", "            son", "            t[0] += 2",
        "        son", "    son", "son",
        f"generator funksiya tutan4_iç_{n}(i)", "    seç 1", "        hal _",
        "            ver i", "            ver i + 1", "            ver i + 2", "    son", "son",
        f"generator funksiya tutan4_{n}(i)", f"    dəyişən c = {k}",
        f"    hər x üçün tutan4_iç_{n}(i) içində", "        c += x", "        seç c % 2",
        "            hal 0 -> ver c", "            digər hallarda", "                ver c + 100",
        "        son", "    son", "son",
        f"generator funksiya tutan5_{n}(i)", f"    dəyişən m = i % 4 + {k}", "    dəyişən j = 0",
        "    nə qədər ki j < 3", "        j += 1", "        m = m * 2 + j", "        ver m",
        "    son", "son",
    ]


def holder1(i, k):
    a = i * 7 + k
    a2 = a + i + 3
    b = 2 * a2
    return [a + i % 3, a2 + b, i + a + b]


def holder2(i, k):
    s, out = i + k, []
    for j in range(3):
        s += j * i
        out.append(s + j)
        s += 1
    return out


def holder3(i, k):
    t, out = i, []
    for j in range(1, 4):
        if (i + j) % 2 == 0:
            u = t * j
            out.append(u + k)
            t = u + 1
        else:
            out.append(t + j)
            t += 2
    return out


def holder4(i, k):
    c, out = k, []
    for x in (i, i + 1, i + 2):
        c += x
        out.append(c if c % 2 == 0 else c + 100)
    return out


def holder5(i, k):
    m, out = i % 4 + k, []
    for j in range(1, 4):
        m = m * 2 + j
        out.append(m)
    return out


HOLDER_MODELS = {1: holder1, 2: holder2, 3: holder3, 4: holder4, 5: holder5}

GEN_METHODS = {"sayan": "gen_counter", "siyahı": "gen_list", "ağac": "gen_tree",
               "iç-içə": "gen_nested", "mərhələ": "gen_stage", "növbə": "gen_zip",
               "dərin": "gen_deep"}

SHAPE_METHODS = {"boru": "shape_pipeline", "ağac": "shape_tree", "dövrə": "shape_round_robin",
                 "ötürülən": "shape_handed", "iç-içə": "shape_nested", "dərin": "shape_deep",
                 "xəta": "shape_error", "lambda": "shape_lambdas",
                 "tutan addımı": "shape_holder_step"}
SHAPES = list(SHAPE_METHODS)


def main():
    uret_isleden.main(uret_isleden.Suite(Program, PRELUDE, SEED, COUNT, SANITIZED_COUNT, BATCH,
                                         SANITIZED_BATCH))


if __name__ == "__main__":
    main()
