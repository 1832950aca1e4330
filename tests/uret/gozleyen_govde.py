#!/usr/bin/env python3
"""Self-checking programs over generators in a cycle with their holders,
dropped while the body waits anywhere, not only at its own level.

A seeded generator writes small programs from a table of places, holders,
progress and drops, and computes what each must print:

- places, by where the `ver` the body waits at stands: the body's own
  statements; a lambda or a local function the body calls; a recursive
  local walk over a tree of lists; a list's `sırala` comparator, `hərBiri`
  and `çevir` callbacks; a block expression, a `seç` arm or a loop turn
  whose scope a closure holds; an `istifadə` block; a block calling a
  closure; a function called in the middle of an expression (an argument
  after the holder, a list element after it);
- holders of a generator over themselves: an object whose field holds a
  generator of its own method, a dictionary, a list, a lambda over a list;
  each also holds a large text, so that a group the collector cannot free
  shows as memory;
- progress: never started, one to three values taken (the body waits at
  the place), walked to its end;
- drops: the holder goes with a loop turn, with a function's frame, by a
  global written over, or with a list that held it and is emptied.

Each program prints what the taken values summed. Every program runs on
both engines. In the release pass the programs run under an address-space
cap that the large texts of every turn would pass many times over: a
holder that the collector does not free while the run goes on fails the
program with a memory error. In the sanitizer pass (--leaks) the texts are
small and LeakSanitizer must find nothing left. See uret_isleden.py for
the options (--seed, --count, --batch, --only, --show, --keep).
"""

import sys

import uret_isleden

SEED = 211
COUNT = 48
SANITIZED_COUNT = 48
BATCH = 4
SANITIZED_BATCH = 8
# The release pass's cap, and what the large texts of a shape's turns add
# up to: far past the cap, were none of them freed before the run's end.
CAP_KIB = 512 * 1024
SANITIZED = "--sanitized" in sys.argv
PAYLOAD_TOTAL = 2 * CAP_KIB * 1024

PRELUDE = """sinif Qutu
son
"""

# Places: (name, lines of the body with {h} for the holder and {a} for the
# base). Each yields a, a + 1 and a + 2 in turn, then ends.
PLACES = [
    ("öz", ["ver {a}", "ver {a} + 1", "ver {a} + 2"]),
    ("lambda", ["dəyişən f = (k) => blok", "    ver {a} + k", "    qaytar k", "son",
                "hər j üçün 0..<3 içində", "    f(j)", "son"]),
    ("yerli", ["funksiya içəri(k)", "    ver {a} + k", "son",
               "hər j üçün 0..<3 içində", "    içəri(j)", "son"]),
    ("ağac", ["funksiya dolaş(n)", "    əgər n boşdur onda", "        qaytar", "    son",
              "    dolaş(n[0])", "    ver {a} + n[1]", "    dolaş(n[2])", "son",
              "dolaş([[boş, 0, boş], 1, [boş, 2, boş, {h}]])"]),
    # Insertion order of a sorted list: the comparator meets (1, 0), (2, 1)
    # and (3, 2), and moves nothing.
    ("sırala", ["dəyişən s = [0, 1, 2, 3]", "s.sırala((x, y) => blok", "    ver {a} + y",
                "    qaytar x - y", "son)"]),
    ("hərBiri", ["[0, 1, 2].hərBiri((k) => blok", "    ver {a} + k", "    qaytar k", "son)"]),
    ("çevir", ["dəyişən m = [0, 1, 2].çevir((k) => blok", "    ver {a} + k",
               "    qaytar [{h}, k]", "son)"]),
    ("blok", ["hər j üçün 0..<3 içində", "    dəyişən x = blok",
              "        dəyişən y = [{h}, j]", "        dəyişən f = () => y",
              "        ver {a} + j", "    son", "son"]),
    ("seç", ["hər j üçün 0..<3 içində", "    seç j", "        hal _",
             "            dəyişən y = [{h}, j]", "            dəyişən f = () => y",
             "            ver {a} + j", "    son", "son"]),
    ("dövr", ["hər j üçün 0..<3 içində", "    dəyişən f = () => [{h}, j]", "    ver {a} + j",
              "son"]),
    ("istifadə", ["hər j üçün 0..<3 içində", "    istifadə r = [{h}, j]",
                  "        ver {a} + r[1]", "    son", "son"]),
    ("qapanış", ["hər j üçün 0..<3 içində", "    əgər j >= 0 onda",
                 "        dəyişən y = [{h}, j]", "        dəyişən f = () => blok",
                 "            ver {a} + y[1]", "            qaytar 0", "        son",
                 "        f()", "    son", "son"]),
    ("arqument", ["funksiya iki(x, y)", "    qaytar y", "son", "funksiya içəri(k)",
                  "    ver {a} + k", "    qaytar k", "son", "hər j üçün 0..<3 içində",
                  "    dəyişən z = iki({h}, içəri(j))", "son"]),
    ("element", ["funksiya içəri(k)", "    ver {a} + k", "    qaytar k", "son",
                 "hər j üçün 0..<3 içində", "    dəyişən z = [{h}, içəri(j)]", "son"]),
]

# Holders: the lines that make a holder named `x` in a turn with base `a`
# (`{g}` the generator function, `{c}` the class, `{p}` the large text's
# size) and the expression of its generator.
HOLDERS = {
    "obyekt": (["dəyişən x = {c}({a})", "x.yük = \"y\" * {p}"], "x.axın"),
    "lüğət": (["dəyişən x = {{\"n\": {a}}}", "x[\"g\"] = {g}(x, {a})",
               "x[\"yük\"] = \"y\" * {p}"], "x[\"g\"]"),
    "siyahı": (["dəyişən x = [{a}]", "x.əlavə({g}(x, {a}))", "x.əlavə(\"y\" * {p})"], "x[1]"),
    "lambda": (["dəyişən x = []", "dəyişən f = () => x", "x.əlavə({g}(f, {a}))",
                "x.əlavə(\"y\" * {p})"], "x[0]"),
}
HOLDER_NAMES = list(HOLDERS)
DROPS = ["dövr", "funksiya", "qlobal", "siyahı"]


class Program(uret_isleden.SeededProgram):
    """One program: its text (every top-level name ends in `_{n}_{k}`)
    and what it must print."""

    def build(self):
        for _ in range(self.rng.choice([1, 2, 3])):
            self.shape()

    def shape(self):
        rng = self.rng
        place, body = rng.choice(PLACES)
        holder = rng.choice(HOLDER_NAMES)
        taken = rng.choice([0, 1, 2, 3, 3, 4])  # 4: walked to its end
        drop = rng.choice(DROPS)
        turns = rng.choice([40, 120])
        payload = 8 if SANITIZED else PAYLOAD_TOTAL // turns
        self.parts.append(f"{place} {holder} {taken} {drop} ×{turns}")
        g, c, sum_name = self.name("gen"), self.name("Sinif"), self.name("cəm")

        def body_lines(h, a):
            return [f"dəyişən saxla = [{h}]"] + [line.format(h=h, a=a) for line in body]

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
            lines = [pad + line.format(a=a, g=g, c=c, p=payload) for line in make]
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
                           f"    əgər {holders_list}.uzunluq() > 3 onda",
                           f"        {holders_list} = []", "    son", "son",
                           f"{holders_list} = boş"]
        # Each turn i takes a, a + 1, … of base i.
        per_turn = min(taken, 3)
        total = sum(i * per_turn + sum(range(per_turn)) for i in range(turns))
        self.out.append(f"{total}")
        self.lines.append(f"yaz({sum_name})")


def main():
    uret_isleden.main(uret_isleden.Suite(Program, PRELUDE, SEED, COUNT, SANITIZED_COUNT, BATCH,
                                         SANITIZED_BATCH, address_cap_kib=CAP_KIB))


if __name__ == "__main__":
    main()
