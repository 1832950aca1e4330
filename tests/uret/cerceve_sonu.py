#!/usr/bin/env python3
"""Self-checking programs over the end of frames and blocks.

A seeded generator writes small programs from a table of places, kinds,
holders, escape routes and exits, and computes what each must print:

- places: a call's frame, a method's frame, the turns of `hər`,
  `nə qədər ki`, `təkrarla`, `təkrarla … nə qədər ki` and `həmişə` (in a
  function or at the top level), an `əgər` arm, a `tut` clause, an
  `istifadə` body, a `seç` arm, a block expression, a loop in a generator's
  body, and nestings of them;
- kinds, each over the block's own name `b`: a plain local, lambdas (one
  that takes an argument, one that makes lambdas, one with a block body,
  two that call each other through the block's locals), a local function,
  two that call each other, a counter, a function that returns a lambda, a
  local class, an object of it and its bound method; half the blocks
  declare a lambda beside it, used only there;
- holders: the name itself, a plain local, a local list, dictionary, tuple
  or object field;
- escape routes: none, returned, stored in an outer list, dictionary or
  global, captured by an outer closure, wrapped by a lambda kept outside,
  thrown in an error, handed to a function that keeps it, yielded;
- exits: falling through, `dayan`, `davam et`, `qaytar`, an error caught
  outside.

Each program prints what its turns summed, how many ran to their end, the
error that ended them and what they yielded; what escaped, called
afterwards; probes that each call of a function keeps a scope of its own
("birinci ikinci", "a1 a2 b1 a3", and sixteen makers alive at once each
giving its own value); and what escaped, called once more.

Every program runs on both engines (SIRAV_VM=0 and the default), alone: a
fault that corrupts the scopes shows in the probes of the program that
made it, where the programs after it in one script can hide it (with seed
79, batches of 20 showed none of the 14 faulty programs that runs alone
showed). The sanitizer build runs SANITIZED_BATCH to a script, and
--batch N any number, for exploring many seeds quickly; a script that
fails is run again program by program. Each program that fails is printed
whole with its seed, number, engine, and the expected and actual output.

With --leaks (the sanitizer build), every program runs with LeakSanitizer
on, which must find nothing: what the ends of frames leave, and what
escaped, the collector and the end of the run release.

Usage: cerceve_sonu.py --binary path/to/sirav-rs [--sanitized] [--leaks]
           [--seed N] [--count N] [--batch N] [--only I] [--show I]
           [--keep DIR]
  --seed N   another seed (the suite runs SEED);
  --count N  how many programs (COUNT, or SANITIZED_COUNT with
             --sanitized);
  --batch N  programs to a script (1, or SANITIZED_BATCH with --sanitized);
  --only I   runs program I alone, --show I prints it and what it must print;
  --keep DIR writes every script and its expected output there.
"""

import random

import uret_isleden

SEED = 79
COUNT = 400
SANITIZED_COUNT = 200
BATCH = 1
# A sanitized run spends most of its time starting and in LeakSanitizer's
# scan at the exit; there a use after free is reported where it happens,
# whatever ran before it in the script.
SANITIZED_BATCH = 10

# Top-level records every program shares: the state its turns write
# (`vəziyyət()`), a plain class for fields, the error that carries what escaped,
# a function that keeps what it is handed, and the probes. The state and
# the error are plain objects given their fields here; the probes make
# lambdas, not local functions.
PRELUDE = """sinif Qutu
son
funksiya vəziyyət()
    dəyişən h = Qutu()
    h.cəm = 0
    h.keçən = 0
    h.xəta = "yox"
    h.verilən = []
    h.tutulan = []
    h.lüğət = {}
    h.oxu = boş
    qaytar h
son
funksiya daşıyan(f, mesaj)
    dəyişən d = Qutu()
    d.f = f
    d.mesaj = mesaj
    qaytar d
son
funksiya yığ(h, e)
    h.tutulan.əlavə(e)
son
funksiya yarat(a)
    dəyişən b = a
    qaytar () => b
son
funksiya çoxu()
    dəyişən l = []
    hər i üçün 0..<16 içində
        l.əlavə(yarat(i))
    son
    dəyişən düz = 0
    hər i üçün 0..<16 içində
        əgər l[i]() == i onda
            düz += 1
        son
    son
    qaytar düz
son
funksiya sayğac(ad)
    dəyişən say = [0]
    qaytar () => blok
        say[0] += 1
        ver "{ad}{say[0]}"
    son
son
"""
PROBE_OUT = "birinci ikinci a1 a2 b1 a3 16"

def local_class(s):
    """A local class `YC{s}` whose method reads the block's `b`."""
    return [f"sinif YC{s}", "    qurucu(v)", "        özü.v = v", "    son", "    metod m()",
            "        qaytar özü.v + b", "    son", "son"]


class Kind:
    """What a block declares over its own `b`.

    `decl` are the declaration lines; `named` is the name they declare when
    the thing is that name, else `make` is the expression that makes it;
    `call(x)` is the expression that gives its value from the thing `x`;
    `value(b, calls)` that value on the call numbered `calls` (from 1)."""

    def __init__(self, name, decl, call, value, named=None, make=None, plain=False):
        self.name, self.decl, self.call, self.value = name, decl, call, value
        self.named, self.make, self.plain = named, make, plain


def kinds(k, s=""):
    """The kinds, their names ending in `s` (a block may declare two)."""
    return [
        Kind("sadə", [f"dəyişən y{s} = b * 2 + {k}"], lambda x: x, lambda b, c: b * 2 + k,
             named=f"y{s}", plain=True),
        Kind("lambda", [], lambda x: f"{x}()", lambda b, c: b + k, make=f"() => b + {k}"),
        Kind("lambda arqumentli", [], lambda x: f"{x}({k})", lambda b, c: k * b,
             make="(x) => x * b"),
        Kind("lambda yaradan", [], lambda x: f"{x}({k})()", lambda b, c: k - b,
             make="(x) => () => x - b"),
        Kind("lambda gövdəli", [], lambda x: f"{x}()", lambda b, c: b * 2 + k,
             make=f"() => blok\n    dəyişən z = b * 2\n    qaytar z + {k}\nson"),
        # Two lambdas that call each other through the block's locals.
        Kind("lambda cütü", [f"dəyişən cütL{s} = boş",
                             f"dəyişən təkL{s} = (n) => əgər n == 0 onda 0 yoxsa cütL{s}(n - 1) son",
                             f"cütL{s} = (n) => əgər n == 0 onda b - {k} yoxsa təkL{s}(n - 1) son"],
             lambda x: f"{x}(4)", lambda b, c: b - k, named=f"cütL{s}"),
        Kind("funksiya", [f"funksiya yf{s}()", f"    qaytar b * 3 - {k}", "son"],
             lambda x: f"{x}()", lambda b, c: b * 3 - k, named=f"yf{s}"),
        Kind("cüt", [f"funksiya cüt{s}(n)", "    əgər n == 0 onda", f"        qaytar b + {k}",
                     "    son", f"    qaytar tək{s}(n - 1)", "son", f"funksiya tək{s}(n)",
                     f"    qaytar cüt{s}(n - 1)", "son"],
             lambda x: f"{x}(4)", lambda b, c: b + k, named=f"cüt{s}"),
        Kind("sayğac", [f"dəyişən n{s} = b", f"funksiya artır{s}()", f"    n{s} += 1",
                        f"    qaytar n{s}", "son"],
             lambda x: f"{x}()", lambda b, c: b + c, named=f"artır{s}"),
        Kind("qaytaran", [f"funksiya qur{s}()", f"    qaytar (x) => x * b + {k}", "son"],
             lambda x: f"{x}()(2)", lambda b, c: 2 * b + k, named=f"qur{s}"),
        Kind("sinif", local_class(s), lambda x: f"{x}({k}).m()", lambda b, c: k + b,
             named=f"YC{s}"),
        Kind("obyekt", local_class(s), lambda x: f"{x}.m()", lambda b, c: k + b,
             make=f"YC{s}({k})"),
        Kind("bağlı metod", local_class(s), lambda x: f"{x}()", lambda b, c: k + b,
             make=f"YC{s}({k}).m"),
    ]


KIND_NAMES = [kind.name for kind in kinds(0)]

# How the block holds the thing: the lines that hold the expression `e` in
# the local `c`, and the access to the thing through the holder `c`.
HOLDERS = {
    "özü": None,
    "yerli": (lambda c, e: [f"dəyişən {c} = {e}"], lambda c: c),
    "siyahı": (lambda c, e: [f"dəyişən {c} = [{e}, b]"], lambda c: f"{c}[0]"),
    "lüğət": (lambda c, e: [f'dəyişən {c} = {{"a": {e}, "b": b}}'], lambda c: f'{c}["a"]'),
    "kortej": (lambda c, e: [f"dəyişən {c} = ({e}, b)"], lambda c: f"{c}.0"),
    "sahə": (lambda c, e: [f"dəyişən {c} = Qutu()", f"{c}.a = {e}"], lambda c: f"{c}.a"),
}

PLACES = ["çərçivə", "metod", "hər", "nə qədər ki", "təkrarla", "təkrarla nə qədər ki", "həmişə",
          "əgər", "tut", "istifadə", "seç", "blok", "generator", "iç-içə"]
LOOPS = ["hər", "nə qədər ki", "təkrarla", "təkrarla nə qədər ki", "həmişə"]
WRAPPERS = ["əgər", "tut", "istifadə", "seç", "blok", "hər bir dəfə"]
ROUTES = ["yox", "siyahı", "lüğət", "qlobal", "xarici", "bükülmüş", "ötürülən", "qaytarılan",
          "atılan", "verilən"]


def indent(lines, depth=1):
    return ["    " * depth + line if line else line for line in lines]


class Program:
    """One program: its choices, its text (every top-level name ends in
    `_{n}`) and the lines it must print."""

    def __init__(self, seed, n):
        self.seed, self.n = seed, n
        rng = random.Random(f"{seed}:{n}")
        self.place = PLACES[n % len(PLACES)]
        self.k = rng.randint(1, 9)
        # Places and kinds have coprime counts: every 182 programs in a row
        # hold each pair once.
        self.kind = kinds(self.k)[n % len(KIND_NAMES)]
        self.choose(rng)
        self.text = "\n".join(self.lines()) + "\n"
        self.expected = self.model()

    # The choices.

    def choose(self, rng):
        place = self.place
        self.wrappers = []
        if place in ("çərçivə", "metod", "generator"):
            self.source = place
        elif place in LOOPS:
            self.source = place
        elif place == "iç-içə":
            self.source = rng.choice(["çərçivə", "generator"] + LOOPS)
            self.wrappers = [rng.choice(WRAPPERS), rng.choice(WRAPPERS)]
        else:
            self.source = rng.choice(["çərçivə", "metod", "generator"] + LOOPS)
            self.wrappers = [place]
        if self.source != place and rng.random() < 0.3 and place != "iç-içə":
            self.wrappers.insert(rng.randrange(2), rng.choice(WRAPPERS))
        if rng.random() < 0.2 and place in ("çərçivə", "metod") + tuple(LOOPS):
            self.wrappers.append(rng.choice(WRAPPERS))
        self.generator = self.source == "generator"
        if self.generator:
            # A block expression's `ver` would yield from the generator.
            self.wrappers = [w for w in self.wrappers if w != "blok"]
            self.loop = rng.choice(LOOPS)
        else:
            self.loop = self.source if self.source in LOOPS else None
        self.frame = self.source in ("çərçivə", "metod")
        self.top = self.loop is not None and not self.generator and rng.random() < 0.35
        self.turns = rng.randint(2, 4)
        self.base = rng.randint(1, 9)
        # `b` is the loop's own variable, declared where the turn starts, or
        # declared in the innermost block.
        self.b_is_loop_var = self.source == "hər" and rng.random() < 0.4
        self.b_outer = self.b_is_loop_var or (bool(self.wrappers) and rng.random() < 0.3)
        self.holder = self.holder_for(self.kind, rng)
        # Half the blocks declare a second thing beside it, used only there.
        self.other = None
        if rng.random() < 0.5:
            self.other = rng.choice([kind for kind in kinds(self.k + 1, "2")
                                     if kind.name.startswith("lambda")])
            self.other_holder = self.holder_for(self.other, rng)
        routes = [r for r in ROUTES
                  if not (r == "verilən" and not self.generator)
                  and not (r == "qaytarılan" and (self.generator or self.top))]
        self.route = "yox" if rng.random() < 0.3 else rng.choice(routes)
        # What escapes: the thing, or the list, dictionary, tuple or object
        # that holds it.
        self.escape_container = (self.holder not in ("özü", "yerli")
                                 and self.route not in ("yox", "bükülmüş") and rng.random() < 0.4)
        exits = ["düş", "xəta"]
        if self.loop:
            exits += ["dayan", "davam"]
        if not self.top:
            exits.append("qaytar")
        self.exit = rng.choice(exits)
        if self.route == "qaytarılan" and not self.frame:
            self.exit = "qaytar"
        if self.route == "atılan":
            self.exit = "xəta"
        self.stop_at = rng.randrange(self.turns)
        self.catch_inside = (not self.frame and not self.top and not self.generator
                             and self.exit == "xəta" and rng.random() < 0.5)
        self.alias = not self.top and rng.random() < 0.5
        # The turns that reach the escape.
        runs_on = self.exit in ("düş", "davam") or (self.exit == "qaytar" and self.frame)
        reach = self.turns if runs_on else self.stop_at + 1
        if self.route == "atılan" or (self.route == "qaytarılan" and not self.frame):
            self.escaping = [self.stop_at]
        else:
            self.escaping = sorted(rng.sample(range(reach), rng.randint(1, reach)))

    @staticmethod
    def holder_for(kind, rng):
        return "özü" if kind.plain else rng.choice(list(HOLDERS))

    def b_of(self, t):
        return self.base + 10 * t

    # The text.

    @staticmethod
    def holding(kind, holder, s=""):
        """The declarations and the holder; the thing's access."""
        lines = list(kind.decl)
        if holder == "özü":
            if kind.named:
                return lines, kind.named
            lines.append(f"dəyişən f{s} = {kind.make}")
            access = f"f{s}"
        else:
            hold, reach = HOLDERS[holder]
            lines += hold(f"hh{s}", kind.named or kind.make)
            access = reach(f"hh{s}")
        # A made thing may span lines (a lambda with a block body).
        return [part for line in lines for part in line.split("\n")], access

    def escapee(self, access):
        """The expression that escapes, and how a value escaped is shown."""
        kind = self.kind
        if self.route == "bükülmüş":
            return f"() => {kind.call(access)}", lambda e: f"{e}()"
        if self.escape_container:
            _, reach = HOLDERS[self.holder]
            return "hh", lambda e: kind.call(reach(e))
        return access, kind.call

    def condition(self, turns):
        return " və ya ".join(f"b == {self.b_of(t)}" for t in turns)

    def outer_list(self, h):
        return "tutulan" if self.alias else f"{h}.tutulan"

    def escape_lines(self, h, esc):
        route, n = self.route, self.n
        if route in ("yox", "atılan") or (route == "qaytarılan" and not self.frame):
            return []
        if route == "siyahı" or route == "bükülmüş":
            lines = [f"{self.outer_list(h)}.əlavə({esc})"]
        elif route == "lüğət":
            lines = [f'{h}.lüğət["k{{b}}"] = {esc}']
        elif route == "qlobal" or (route == "xarici" and (self.top or self.frame)):
            lines = ([] if self.top else [f"global q_{n}"]) + [f"q_{n} = {esc}"]
        elif route == "xarici":
            lines = [f"yer = {esc}"]
        elif route == "ötürülən":
            lines = [f"yığ({h}, {esc})"]
        elif route == "qaytarılan":
            lines = [f"çıxan.əlavə({esc})"]
        else:  # verilən
            lines = [f"ver {esc}"]
        if len(self.escaping) == self.turns:
            return lines
        return [f"əgər {self.condition(self.escaping)} onda"] + indent(lines) + ["son"]

    def exit_lines(self, esc):
        exit = self.exit
        if exit == "düş":
            return []
        if exit == "dayan":
            body = "dayan dış"
        elif exit == "davam":
            body = "davam et dış"
        elif exit == "qaytar":
            if self.route == "qaytarılan":
                body = "qaytar çıxan" if self.frame else f"qaytar {esc}"
            else:
                body = "qaytar"
        elif self.route == "atılan":
            body = f'at daşıyan({esc}, "son {{b}}")'
        else:
            body = 'at Xəta("son {b}")'
        return [f"əgər b == {self.b_of(self.stop_at)} onda", "    " + body, "son"]

    def body_lines(self, h):
        lines = [] if self.b_outer else [f"dəyişən b = {self.base} + t * 10"]
        decl, access = self.holding(self.kind, self.holder)
        lines += decl
        used = self.kind.call(access)
        if self.other:
            decl, other = self.holding(self.other, self.other_holder, "2")
            lines += decl
            used += " + " + self.other.call(other)
        lines.append(f"{h}.cəm += {used}")
        # How a value escaped is shown, for the lines after the place.
        esc, self.show = self.escapee(access)
        lines += self.escape_lines(h, esc)
        if self.generator and self.route != "verilən":
            lines.append("ver b")
        lines += self.exit_lines(esc)
        lines.append(f"{h}.keçən += 1")
        return lines

    def wrap(self, inner, h):
        """The wrappers around the innermost block, outermost first."""
        for wrapper in reversed(self.wrappers):
            if wrapper == "əgər":
                if self.n % 2:
                    inner = [f"əgər {h}.keçən >= 0 onda"] + indent(inner) + ["son"]
                else:
                    inner = ([f"əgər {h}.keçən < 0 onda", '    yaz("heç vaxt")', "yoxsa"]
                             + indent(inner) + ["son"])
            elif wrapper == "tut":
                inner = ['cəhd et', '    at Xəta("içəri")', "tut (e)"] + indent(inner) + ["son"]
            elif wrapper == "istifadə":
                inner = [f"istifadə ist = {h}.keçən"] + indent(inner) + ["son"]
            elif wrapper == "seç":
                inner = [f"seç {h}.keçən", "    hal _"] + indent(inner, 2) + ["son"]
            elif wrapper == "blok":
                inner = ["dəyişən r = blok"] + indent(inner + ["ver 0"]) + ["son"]
            else:  # hər bir dəfə
                inner = ["hər j üçün 1..1 içində"] + indent(inner) + ["son"]
        return inner

    def turn_lines(self, h):
        """The source's own block: where `t` (and `b` when outer) start."""
        inner = self.wrap(self.body_lines(h), h)
        if self.b_outer and not self.b_is_loop_var:
            inner = [f"dəyişən b = {self.base} + t * 10"] + inner
        return inner

    def loop_lines(self, h):
        turns = self.turns
        inner = self.turn_lines(h)
        # A top-level counter is a global: each program has its own.
        c = f"c_{self.n}" if self.top else "c"
        count = [f"dəyişən t = {c}", f"{c} += 1"]
        if self.loop == "hər":
            if self.b_is_loop_var:
                values = ", ".join(str(self.b_of(t)) for t in range(turns))
                return [f"dış: hər b üçün [{values}] içində"] + indent(inner) + ["son"]
            return [f"dış: hər t üçün 0..<{turns} içində"] + indent(inner) + ["son"]
        if self.loop == "nə qədər ki":
            return ([f"dəyişən {c} = 0", f"dış: nə qədər ki {c} < {turns}"]
                    + indent(count + inner) + ["son"])
        if self.loop == "təkrarla":
            return ([f"dəyişən {c} = 0", f"dış: təkrarla {turns} dəfə"] + indent(count + inner)
                    + ["son"])
        if self.loop == "təkrarla nə qədər ki":
            return ([f"dəyişən {c} = 0", "dış: təkrarla"] + indent(count + inner)
                    + [f"nə qədər ki {c} < {turns}"])
        # həmişə
        return ([f"dəyişən {c} = 0", "dış: həmişə", f"    əgər {c} == {turns} onda",
                 "        dayan dış", "    son"] + indent(count + inner) + ["son"])

    def catch_lines(self, h):
        lines = ["tut (e)", f"    {h}.xəta = e.mesaj"]
        if self.route == "atılan":
            lines.append(f"    {h}.tutulan.əlavə(e.f)")
        return lines + ["son"]

    def lines(self):
        n, route = self.n, self.route
        out = [f"// {n}: {self.describe()}"]
        h = f"h_{n}"
        out.append(f"dəyişən {h} = vəziyyət()")
        if route in ("qlobal", "xarici") and (self.top or self.frame or route == "qlobal"):
            out.append(f"dəyişən q_{n} = boş")
            if route == "xarici":
                out.append(f"{h}.oxu = () => q_{n}")
        catch_outside = self.exit == "xəta" and not self.catch_inside
        if self.top:
            run = self.loop_lines(h)
        elif self.frame:
            body = []
            if route == "qaytarılan":
                body.append("dəyişən çıxan = []")
            if self.alias:
                body.append("dəyişən tutulan = h.tutulan")
            body += self.turn_lines("h")
            if route == "qaytarılan":
                body.append("qaytar çıxan")
            if self.source == "çərçivə":
                out += [f"funksiya sınaq_{n}(h, t)"] + indent(body) + ["son"]
                call = f"sınaq_{n}({h}, t)"
            else:
                out += [f"sinif S_{n}", "    metod sınaq(h, t)"] + indent(body, 2) + ["    son",
                                                                                   "son"]
                out.append(f"dəyişən s_{n} = S_{n}()")
                call = f"s_{n}.sınaq({h}, t)"
            if route == "qaytarılan":
                each = [f"hər x üçün {call} içində", f"    {h}.tutulan.əlavə(x)", "son"]
            else:
                each = [call]
            run = [f"hər t üçün 0..<{self.turns} içində"] + indent(each) + ["son"]
        else:
            body = []
            if self.alias:
                body.append("dəyişən tutulan = h.tutulan")
            if route == "xarici":
                body += ["dəyişən yer = boş", "h.oxu = () => yer"]
            loop = self.loop_lines("h")
            if self.catch_inside:
                loop = ["cəhd et"] + indent(loop) + self.catch_lines("h")
            body += loop
            if self.generator:
                out += [f"generator funksiya gen_{n}(h)"] + indent(body) + ["son"]
                into = "tutulan" if route == "verilən" else "verilən"
                run = [f"hər x üçün gen_{n}({h}) içində", f"    {h}.{into}.əlavə(x)", "son"]
            else:
                out += [f"funksiya sınaq_{n}(h)"] + indent(body) + ["son"]
                if route == "qaytarılan":
                    run = [f"{h}.tutulan.əlavə(sınaq_{n}({h}))"]
                else:
                    run = [f"sınaq_{n}({h})"]
        if catch_outside:
            run = ["cəhd et"] + indent(run) + self.catch_lines(h)
        out += run
        out.append(f'yaz("p{n}", {h}.cəm, {h}.keçən, {h}.xəta, {h}.verilən)')
        out += self.show_lines("qaçan", 1)
        out += [f'dəyişən y1_{n} = yarat("birinci")', f'dəyişən y2_{n} = yarat("ikinci")',
                f'dəyişən a_{n} = sayğac("a")', f'dəyişən b_{n} = sayğac("b")',
                f'yaz("p{n} sonra", y1_{n}(), y2_{n}(), a_{n}(), a_{n}(), b_{n}(), a_{n}(), çoxu())']
        out += self.show_lines("yenə", 2)
        return out

    def show_lines(self, label, pass_):
        n, h, route = self.n, f"h_{self.n}", self.route
        head = f'"p{n} {label}"'
        if route == "yox":
            return [f"yaz({head}, {h}.tutulan)"]
        if route in ("qlobal", "xarici"):
            source = f"q_{n}" if route == "qlobal" else f"{h}.oxu()"
            return [f"yaz({head}, {self.show(source)})"]
        g = f"g{pass_}_{n}"
        if route == "lüğət":
            loop = f"hər k, e üçün {h}.lüğət içində"
        else:
            loop = f"hər e üçün {h}.tutulan içində"
        return [f"dəyişən {g} = []", loop, f"    {g}.əlavə({self.show('e')})", "son",
                f"yaz({head}, {g})"]

    def describe(self):
        where = "üst səviyyə" if self.top else ""
        parts = [self.place, self.source + (f" ({self.loop})" if self.generator else ""), where,
                 "+".join(self.wrappers), self.kind.name, self.holder,
                 f"yanında {self.other.name} ({self.other_holder})" if self.other else "",
                 "qab qaçır" if self.escape_container else "", self.route, self.exit]
        return " / ".join(p for p in parts if p)

    # What it must print.

    def model(self):
        calls = {}
        total = finished = 0
        error = "yox"
        yielded = []
        escaped = []

        def value(b):
            calls[b] = calls.get(b, 0) + 1
            return self.kind.value(b, calls[b])

        for t in range(self.turns):
            b = self.b_of(t)
            total += value(b)
            if self.other:
                total += self.other.value(b, 1)
            if t in self.escaping and self.route not in ("yox", "atılan") and not (
                    self.route == "qaytarılan" and not self.frame):
                escaped.append(b)
            if self.generator and self.route != "verilən":
                yielded.append(b)
            if self.exit != "düş" and t == self.stop_at:
                if self.exit == "davam" or (self.exit == "qaytar" and self.frame):
                    continue
                if self.exit == "xəta":
                    error = f"son {b}"
                    if self.frame and self.route == "qaytarılan" and t in self.escaping:
                        escaped.pop()  # the call's list is not returned
                if self.route == "atılan" or (self.route == "qaytarılan" and not self.frame):
                    escaped.append(b)
                break
            finished += 1
        if self.route in ("qlobal", "xarici"):
            escaped = escaped[-1:]

        def show(label):
            if self.route == "yox":
                return f"p{self.n} {label} []"
            shown = [self.kind.value(b, 0) if self.kind.plain else value(b) for b in escaped]
            if self.route in ("qlobal", "xarici"):
                return f"p{self.n} {label} {shown[0]}"
            return f"p{self.n} {label} [{', '.join(map(str, shown))}]"

        lines = [f"p{self.n} {total} {finished} {error} [{', '.join(map(str, yielded))}]",
                 show("qaçan"), f"p{self.n} sonra {PROBE_OUT}", show("yenə")]
        return "".join(line + "\n" for line in lines)


def main():
    uret_isleden.main(uret_isleden.Suite(Program, PRELUDE, SEED, COUNT, SANITIZED_COUNT, BATCH,
                                         SANITIZED_BATCH))


if __name__ == "__main__":
    main()
