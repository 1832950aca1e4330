#!/usr/bin/env python3
"""Self-checking programs over holders that hold themselves.

A seeded generator writes small programs from a table of holders, body
shapes, progress and drops, and computes what each must print:

- holders of a generator over themselves: an object whose field holds a
  generator of its own method, a dictionary, a list, a lambda over a list,
  a channel, each handed to the generator function that fills it;
- body shapes, by where the `ver` stands: the body's own statements, a
  `hər` or `nə qədər ki` loop, an `əgər` arm with a local, a `cəhd` body,
  a loop handing out what a helper with a deferred expression gave; each
  body keeps its holder in a local list too (a body waiting inside a
  function it calls, or in a `seç` arm the machine hands to the tree
  walker, keeps what it holds: README, Limits);
- progress: never started, one to three values taken (the body waits),
  walked to its end;
- drops: the holder goes with a loop turn, with a function's frame, by a
  global written over, or with a list that held it and is emptied;
- holders that hold themselves without a generator: a channel holding
  itself (in a dictionary, a list, or as itself).

Each program makes its shapes many times and prints what the taken values
summed, how many deferred expressions ran and the channels' display texts. Every
program runs on both engines; with --leaks (the sanitizer build)
LeakSanitizer must find nothing left: a holder that hid a counted
reference would keep its whole group to the end. See uret_isleden.py for
the options (--seed, --count, --batch, --only, --show, --keep).
"""


import uret_isleden

SEED = 87
COUNT = 240
SANITIZED_COUNT = 120
BATCH = 8
SANITIZED_BATCH = 8

PRELUDE = """sinif Qutu
son
dəyişən sayğac = Qutu()
sayğac.gecikən = 0
funksiya gecikəni_say()
    sayğac.gecikən += 1
son
"""

# Body shapes: (name, lines with {h} for the holder and {a} for the base;
# each yields a, a + 1, a + 2 in turn, and a walk to the end ends there),
# and how many deferred expressions a turn runs for the values taken (4:
# walked to the end).
BODIES = [
    ("düz", ["ver {a}", "ver {a} + 1", "ver {a} + 2"], None),
    ("hər", ["hər j üçün 0..<3 içində", "    ver {a} + j", "son"], None),
    ("nə qədər", ["dəyişən j = 0", "nə qədər ki j < 3", "    ver {a} + j", "    j += 1", "son"],
     None),
    ("əgər", ["hər j üçün 0..<3 içində", "    əgər j >= 0 onda",
              "        dəyişən yerli = [{h}, j]", "        ver {a} + yerli[1]", "    son", "son"],
     None),
    ("cəhd", ["hər j üçün 0..<3 içində", "    cəhd et", "        dəyişən q = {{\"h\": {h}}}",
              "        ver {a} + j", "    tut e", "        ver -1", "    son", "son"], None),
    # A helper's deferred expression runs as it returns, before its value
    # is handed out.
    ("köməkçi", ["funksiya köməkçi(j)", "    gecikdir gecikəni_say()", "    qaytar {a} + j",
                 "son", "hər j üçün 0..<3 içində", "    ver köməkçi([{h}, j][1])", "son"],
     lambda taken: min(taken, 3)),
]

# Holders: how a holder of the generator over itself is made in a turn
# named `t` with base `a`; `{g}` is the generator function's name. Each
# gives the lines that make it (the holder named `x`) and the expression
# of its generator.
HOLDERS = {
    "obyekt": (["dəyişən x = {c}({a})"], "x.axın"),
    "lüğət": (["dəyişən x = {{\"n\": {a}}}", "x[\"g\"] = {g}(x, {a})"], "x[\"g\"]"),
    "siyahı": (["dəyişən x = [{a}]", "x.əlavə({g}(x, {a}))"], "x[1]"),
    "lambda": (["dəyişən x = []", "dəyişən f = () => x",
                "x.əlavə({g}(f, {a}))"], "x[0]"),
    "kanal": (["dəyişən x = Kanal()", "dəyişən gx = {g}(x, {a})", "x.göndər(gx)"], "gx"),
}
HOLDER_NAMES = list(HOLDERS)
DROPS = ["dövr", "funksiya", "qlobal", "siyahı"]
CHANNEL_SHAPES = ["lüğət", "siyahı", "özü"]


class Program(uret_isleden.SeededProgram):
    """One program: its text (every top-level name ends in `_{n}` or
    `_{n}_{k}`) and what it must print."""

    def build(self):
        for _ in range(self.rng.choice([1, 2, 3])):
            kind = self.rng.random()
            if kind < 0.75:
                self.generator_shape()
            else:
                self.channel_shape()

    def generator_shape(self):
        rng = self.rng
        holder = rng.choice(HOLDER_NAMES)
        body_name, body, deferred = rng.choice(BODIES)
        taken = rng.choice([0, 1, 2, 3, 4])  # 4: walked to its end
        drop = rng.choice(DROPS)
        turns = rng.choice([5, 40, 300])
        self.parts.append(f"{holder} {body_name} {taken} {drop} ×{turns}")
        g, c, sum_name = self.name("gen"), self.name("Sinif"), self.name("cəm")

        def body_lines(h, a):
            lines = [f"dəyişən saxla = [{h}]"]
            return lines + [line.format(h=h, a=a) for line in body]

        if holder == "obyekt":
            self.lines += [f"sinif {c}", "    qurucu(n)", "        özü.n = n",
                           f"        özü.axın = özü.{g}(n)", "    son",
                           f"    generator metod {g}(a)"]
            self.lines += ["        " + line for line in body_lines("özü", "a")]
            self.lines += ["    son", "son"]
        else:
            self.lines += [f"generator funksiya {g}(h, a)"]
            self.lines += ["    " + line for line in body_lines("h", "a")]
            self.lines += ["son"]
        make, gen_expr = HOLDERS[holder]
        self.lines.append(f"dəyişən {sum_name} = 0")

        def turn(indent, a):
            pad = " " * indent
            lines = [pad + line.format(a=a, g=g, c=c) for line in make]
            if taken == 4:
                lines += [pad + f"hər v üçün {gen_expr} içində", pad + f"    {sum_name} += v",
                          pad + "son"]
            else:
                lines += [pad + f"{sum_name} += {gen_expr}.növbəti()" for _ in range(taken)]
            return lines

        holders_list = self.name("tutanlar")
        if drop == "dövr":
            self.lines.append(f"hər i üçün 0..<{turns} içində")
            self.lines += turn(4, "i")
            self.lines.append("son")
        elif drop == "funksiya":
            f = self.name("bir")
            self.lines.append(f"funksiya {f}(i)")
            self.lines += turn(4, "i")
            self.lines += ["    qaytar x", "son"]
            self.lines += [f"hər i üçün 0..<{turns} içində", f"    {f}(i)", "son"]
        elif drop == "qlobal":
            # The holder stays in a global until the next turn writes over it.
            self.lines.append(f"dəyişən {holders_list} = boş")
            self.lines.append(f"hər i üçün 0..<{turns} içində")
            self.lines += turn(4, "i")
            self.lines += [f"    {holders_list} = x", "son", f"{holders_list} = boş"]
        else:
            self.lines.append(f"dəyişən {holders_list} = []")
            self.lines.append(f"hər i üçün 0..<{turns} içində")
            self.lines += turn(4, "i")
            self.lines += [f"    {holders_list}.əlavə(x)",
                           f"    əgər {holders_list}.uzunluq() > 7 onda",
                           f"        {holders_list} = []", "    son", "son"]
        # Each turn i takes a, a + 1, … of base i, by the body's shape.
        per_turn = min(taken, 3)
        total = sum(i * per_turn + sum(range(per_turn)) for i in range(turns))
        self.out.append(f"{total}")
        self.lines.append(f"yaz({sum_name})")
        if deferred:
            self.lines += ["yaz(sayğac.gecikən)", "sayğac.gecikən = 0"]
            self.out.append(f"{turns * deferred(taken)}")

    def channel_shape(self):
        rng = self.rng
        shape = rng.choice(CHANNEL_SHAPES)
        turns = rng.choice([5, 40, 300])
        self.parts.append(f"kanal {shape} ×{turns}")
        item = {"lüğət": '{"k": k}', "siyahı": "[k, 1]", "özü": "k"}[shape]
        shown = self.name("görünən")
        self.lines += [f"dəyişən {shown} = \"\"", f"hər i üçün 0..<{turns} içində",
                       "    dəyişən k = Kanal()", f"    k.göndər({item})",
                       "    əgər i % 2 == 0 onda", "        k.göndər(i)", "    son",
                       f"    {shown} = mətnƏt(k)", "son", f"yaz({shown})"]
        last = turns - 1
        self.out.append(f"<kanal {2 if last % 2 == 0 else 1} element>")


def main():
    uret_isleden.main(uret_isleden.Suite(Program, PRELUDE, SEED, COUNT, SANITIZED_COUNT, BATCH,
                                         SANITIZED_BATCH))


if __name__ == "__main__":
    main()
