#!/usr/bin/env python3
"""Self-checking programs over `m = m + e` and the calls in `e`.

A variable summed onto itself gives what the general `+` gives, wherever
the variable lives and whatever the operand does, and a call holds the
function it reads however the name is bound meanwhile. A seeded generator
writes small programs from a table of shapes and computes what each must
print:

- where `m` lives: a global, a function's local, an outer function's
  variable summed by a closure, a global named by `global` in a function;
- what it holds: an integer (some sums leave the 64-bit range), a text
  (another name keeps the text it started as), a float;
- the operand, one per turn: a literal, an integer expression of the loop
  variable, a call of a function, of a lambda held in a variable and of a
  native function, and a call that binds `m` anew (or binds the called
  name anew) before it returns: the value read first is the one summed.

Every program runs on both engines. See uret_isleden.py for the options
(--seed, --count, --batch, --only, --show, --keep).
"""

import uret_isleden

SEED = 127
COUNT = 240
SANITIZED_COUNT = 80
BATCH = 12
SANITIZED_BATCH = 12

PRELUDE = ""

BIG = 9223372036854775000


class Program(uret_isleden.SeededProgram):
    def build(self):
        rng, n = self.rng, self.n
        where = rng.choice(["qlobal", "funksiya", "qapanma", "global_elan"])
        kind = rng.choice(["tam", "tam", "mətn", "kəsr"])
        turns = rng.choice([1, 2, 3, 5])
        self.parts.append(f"{where} {kind} {turns}")
        m, f, g, r, q = (self.name(x) for x in ("m", "f", "g", "r", "q"))

        start = {"tam": 3, "mətn": '"a"', "kəsr": 0.5}[kind]
        value = {"tam": 3, "mətn": "a", "kəsr": 0.5}[kind]

        # The operands: their text and the value each gives in turn i. A
        # rebinding call sets `m` to a value of its own kind before it
        # returns, or binds the called function's name anew.
        def operand(i):
            pick = rng.randrange(7)
            if kind == "mətn":
                if pick < 2:
                    return '"b"', "b"
                if pick < 4:
                    return '"<{' + str(i) + '}>"', f"<{i}>"
                if pick == 4:
                    return f"{f}({i})", f"t{i}"
                if pick == 5:
                    return f"{r}({i})", f"r{i}"
                return f"{q}({i})", f"t{i}"
            if pick == 0:
                return str(i + 1), i + 1
            if pick == 1:
                return f"{i} * 4 + 1", i * 4 + 1
            if pick == 2:
                return f"{f}({i})", i * 3 + 1
            if pick == 3:
                return f"{g}({i})", i + 10
            if pick == 4:
                return 'uzunluq("abc")', 3
            if pick == 5:
                return f"{r}({i})", 5
            return (str(BIG), BIG) if kind == "tam" else (f"{q}({i})", i * 3 + 1)

        ops = [operand(i) for i in range(turns)]

        # The helpers: `f` and `q` give the same, `q` binds its own name to
        # a lambda that gives it too when called; `r` binds `m` anew.
        other = {"tam": "7777", "mətn": '"zzz"', "kəsr": "0.25"}[kind]
        if kind == "mətn":
            fbody, lam, rret = 'qaytar "t{i}"', '(j) => "t{j}"', 'qaytar "r{i}"'
        else:
            fbody, lam, rret = "qaytar i * 3 + 1", "(j) => j * 3 + 1", "qaytar 5"
        helpers = [f"funksiya {f}(i)", f"    {fbody}", "son",
                   f"dəyişən {g} = (i) => i + 10",
                   f"funksiya {q}(i)",
                   f"    {q} = {lam}",
                   f"    {fbody}", "son"]

        loop = [f"hər i üçün 0..<{turns} içində"]
        # Each turn's line is chosen by `i`, so the operand of turn i runs
        # in turn i only.
        for i, (text, _) in enumerate(ops):
            word = "əgər" if i == 0 else "yoxsa əgər"
            loop += [f"    {word} i == {i} onda", f"        {m} = {m} + {text}"]
        loop += ["    son", f"    yaz({m})", "son"]

        keep = self.name("köhnə")
        lines = []
        if where == "qlobal":
            lines += helpers
            lines += [f"dəyişən {m} = {start}", f"dəyişən {keep} = {m}",
                      f"funksiya {r}(i)", f"    {m} = {other}", f"    {rret}", "son"]
            lines += loop
            lines += [f"yaz({keep})"]
        elif where == "global_elan":
            lines += helpers
            lines += [f"dəyişən {m} = {start}", f"dəyişən {keep} = {m}",
                      f"funksiya {r}(i)", f"    global {m}", f"    {m} = {other}", f"    {rret}",
                      "son", f"funksiya işlət_{n}()", f"    global {m}"]
            lines += ["    " + line for line in loop]
            lines += ["son", f"işlət_{n}()", f"yaz({m}, {keep})"]
        else:
            outer = f"xarici_{n}"
            lines += [f"funksiya {outer}()"]
            inner = helpers + [f"dəyişən {m} = {start}", f"dəyişən {keep} = {m}",
                               f"funksiya {r}(i)", f"    {m} = {other}", f"    {rret}", "son"]
            if where == "qapanma":
                inner += [f"funksiya daxili_{n}()"] + ["    " + line for line in loop] + ["son",
                                                                                     f"daxili_{n}()"]
            else:
                inner += loop
            inner += [f"yaz({m}, {keep})"]
            lines += ["    " + line for line in inner]
            lines += ["son", f"{outer}()"]
        self.lines += lines

        # What it prints: `m` after each turn, then what the program shows
        # at its end.
        def show(v):
            return v if isinstance(v, str) else repr(v) if isinstance(v, float) else str(v)

        for _, add in ops:
            value = value + add
            self.out.append(show(value))
        first = {"tam": "3", "mətn": "a", "kəsr": "0.5"}[kind]
        if where == "qlobal":
            self.out.append(first)
        else:
            self.out.append(f"{show(value)} {first}")


def main():
    uret_isleden.main(uret_isleden.Suite(Program, PRELUDE, SEED, COUNT, SANITIZED_COUNT, BATCH,
                                         SANITIZED_BATCH))


if __name__ == "__main__":
    main()
