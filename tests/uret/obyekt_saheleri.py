#!/usr/bin/env python3
"""Self-checking programs over the order of an object's fields.

An object shows its fields, and writes them as JSON, in the order they
were added, whatever order its class's other objects were given theirs.
A seeded generator writes small programs from a table of shapes and
computes, with an ordered dictionary, what each must print:

- classes: a `sinif` or a `struktur`, with declared fields (`xassə`) or
  none, a constructor that adds fields in one of several orders chosen by
  an argument (none at all, or a `struktur` built from named arguments),
  and sometimes a subclass whose constructor adds more after the base's;
- objects: made in any of those ways, then given fields one by one: names
  the class's other objects have (in their order or not), new names, names
  they already have (their place stays), and sometimes more than twenty;
- reads and writes at one site over all the objects (the machine's member
  caches), a copy (a `struktur` copied, a `sinif` shared) given a field,
  the display text and JSON text of each object, and, for a `struktur`,
  equality with the next object (the same fields in another order are
  equal).

Every program runs on both engines. See uret_isleden.py for the options
(--seed, --count, --batch, --only, --show, --keep).
"""


import uret_isleden

SEED = 113
COUNT = 240
SANITIZED_COUNT = 80
BATCH = 8
SANITIZED_BATCH = 8

PRELUDE = ""

# Field names: more than a class lays out (16), so some objects keep their
# fields in a table.
NAMES = [f"s{i}" for i in range(22)]


def show_object(cls, fields):
    inner = ", ".join(f"{k}: {v}" for k, v in fields.items())
    return f"{cls}({inner})"


def json_object(fields):
    return "{" + ", ".join(f'"{k}": {v}' for k, v in fields.items()) + "}"


class Program(uret_isleden.SeededProgram):
    """One program: its text (every top-level name ends in `_{n}`) and what
    it must print."""

    def some_names(self, most):
        rng = self.rng
        count = rng.choice([0, 1, 2, 2, 3, 4, 5, most])
        return rng.sample(NAMES, min(count, len(NAMES)))

    def build(self):
        rng, n = self.rng, self.n
        kind = rng.choice(["sinif", "struktur"])
        cls, sub = f"K_{n}", f"A_{n}"
        declared = {name: rng.randrange(100) for name in rng.sample(NAMES, rng.choice([0, 0, 1, 2]))}
        constructor = rng.choice(["orders", "orders", "none"])
        orders = [self.some_names(rng.choice([6, 18])) for _ in range(rng.choice([1, 2, 3]))]
        has_sub = kind == "sinif" and constructor == "orders" and rng.random() < 0.4
        sub_order = self.some_names(6) if has_sub else []
        self.parts.append(f"{kind} xassə {len(declared)} qurucu {constructor} "
                          f"{[len(o) for o in orders]}" + (f" alt {len(sub_order)}" if has_sub else ""))

        # The class: declared fields, then the constructor, which adds the
        # fields of order `seçim` with values v, v + 1, ...
        self.lines.append(f"{kind} {cls}")
        for name, value in declared.items():
            self.lines.append(f"    xassə {name} = {value}")
        if constructor == "orders":
            self.lines.append("    qurucu(seçim, v)")
            for i, order in enumerate(orders):
                word = "əgər" if i == 0 else "yoxsa əgər"
                self.lines.append(f"        {word} seçim == {i} onda")
                self.lines += [f"            özü.{name} = v + {j}" for j, name in enumerate(order)]
                if not order:
                    self.lines.append("            dəyişən heç = 0")
            self.lines += ["        son", "    son"]
        self.lines.append("son")
        if has_sub:
            self.lines += [f"sinif {sub} miras {cls}", "    qurucu(seçim, v)", "        üst(seçim, v)"]
            self.lines += [f"        özü.{name} = v + {100 + j}" for j, name in enumerate(sub_order)]
            self.lines += ["    son", "son"]

        def made(seçim, v, subclass):
            fields = dict(declared)
            if constructor == "orders":
                for j, name in enumerate(orders[seçim]):
                    fields[name] = v + j
                if subclass:
                    for j, name in enumerate(sub_order):
                        fields[name] = v + 100 + j
            return fields

        # The objects, each made and given fields, then put in the list.
        objects = []  # (class name, fields)
        items = f"l_{n}"
        self.lines.append(f"dəyişən {items} = []")
        count = rng.choice([2, 3, 5, 8])
        i = 0
        while i < count:
            subclass = has_sub and rng.random() < 0.5
            name = sub if subclass else cls
            seçim, v = rng.randrange(len(orders)), 1000 * (i + 1)
            var = f"o_{n}_{i}"
            if constructor == "orders":
                self.lines.append(f"dəyişən {var} = {name}({seçim}, {v})")
                fields = made(seçim, v, subclass)
            elif kind == "struktur" and rng.random() < 0.6:
                named = {k: v + j for j, k in enumerate(self.some_names(6))}
                args = ", ".join(f"{k}: {val}" for k, val in named.items())
                self.lines.append(f"dəyişən {var} = {name}({args})")
                fields = dict(declared)
                fields.update(named)
            else:
                self.lines.append(f"dəyişən {var} = {name}()")
                fields = dict(declared)
            twin = kind == "struktur" and objects and rng.random() < 0.35 and constructor != "orders"
            if twin:
                # The previous object's fields, set in another order: equal.
                target = objects[-1][1]
                order = list(target.items())
                rng.shuffle(order)
                self.lines.append(f"{var} = {name}()")
                fields = dict(declared)
                sets = order
            else:
                known = list(fields)
                sets = []
                for _ in range(rng.choice([0, 1, 2, 3, 6, 20])):
                    pick = rng.random()
                    if known and pick < 0.3:
                        field = rng.choice(known)
                    else:
                        field = rng.choice(NAMES)
                    sets.append((field, rng.randrange(10000)))
            for field, value in sets:
                self.lines.append(f"{var}.{field} = {value}")
                fields[field] = value
            self.lines.append(f"{items}.əlavə({var})")
            objects.append((name, fields))
            i += 1

        # A read and a write at one site over every object, of a name all
        # of them have.
        common = [k for k in NAMES if all(k in f for _, f in objects)]
        if common:
            field = rng.choice(common)
            total = f"cəm_{n}"
            self.lines += [f"dəyişən {total} = 0", f"hər o üçün {items} içində",
                           f"    {total} += o.{field}", f"    o.{field} = o.{field} + 1", "son",
                           f"yaz({total})"]
            self.out.append(str(sum(f[field] for _, f in objects)))
            if kind == "sinif":
                # A `struktur` bound to the loop's name is a copy.
                for _, f in objects:
                    f[field] += 1

        # A copy given a new field: a `struktur` copy is another object.
        copy = f"c_{n}"
        extra = rng.choice(NAMES)
        self.lines += [f"dəyişən {copy} = {items}[0]", f"{copy}.{extra} = -1",
                       f"yaz({items}[0])", f"yaz({copy})"]
        first_name, first = objects[0]
        copied = dict(first)
        copied[extra] = -1
        if kind == "sinif":
            first[extra] = -1
        self.out += [show_object(first_name, first), show_object(first_name, copied)]

        self.lines += [f"hər o üçün {items} içində", "    yaz(o)", "    yaz(json.yaz(o))", "son"]
        for name, fields in objects:
            self.out += [show_object(name, fields), json_object(fields)]
        if kind == "struktur":
            self.lines += [f"hər i üçün 0..<{len(objects) - 1} içində",
                           f"    yaz({items}[i] == {items}[i + 1])", "son"]
            for (_, a), (_, b) in zip(objects, objects[1:]):
                self.out.append("doğru" if a == b else "yanlış")


def main():
    uret_isleden.main(uret_isleden.Suite(Program, PRELUDE, SEED, COUNT, SANITIZED_COUNT, BATCH,
                                         SANITIZED_BATCH))


if __name__ == "__main__":
    main()
