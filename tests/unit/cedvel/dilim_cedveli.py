#!/usr/bin/env python3
"""Writes dilim_cedveli.inc: oracle tables for slicing and indexing texts,
with Python's own string slicing and indexing (which count code points) as
the oracle:
- a slice with `..<` is Python's s[a:b];
- a slice with `..` and a given end b is Python's s[a:e], where e is b made
  non-negative by adding the length once, plus one, and never below 0;
- an index i gives s[i] when -len <= i < len, else the out-of-range error.
A third table walks ranges: start..end by step is Python's range(start, e,
step), where e is the end moved one step outwards unless the range excludes
it.
Bounds are random integers around the text's ends, booleans or absent."""
import random

rng = random.Random(20240611)

TEXTS = ['', 'a', 'salam', 'şəki', 'ƏəĞğİıÖöŞşÜüÇç', 'a😀b😀c', 'qış gəldi, 😀!', 'x' * 20,
         'Azərbaycan dili']


def c_text(s):
    return '"' + ''.join('\\x%02x' % b for b in s.encode('utf-8')) + '"'


def bound(n):
    k = rng.random()
    if k < 0.15:
        return None
    if k < 0.25:
        return rng.choice([False, True])
    return rng.randint(-n - 3, n + 3)


def c_bound(b):
    if b is None:
        return 'B{B::None, 0}'
    if isinstance(b, bool):
        return 'B{B::Bool, %d}' % int(b)
    return 'B{B::Int, %d}' % b


def oracle(s, a, b, exclusive):
    start = None if a is None else int(a)
    if b is None:
        end = None
    elif exclusive:
        end = int(b)
    else:
        end = int(b)
        if end < 0:
            end += len(s)
        end = max(end + 1, 0)
    return s[start:end]


rows = []
for s in TEXTS:
    for _ in range(60):
        a, b = bound(len(s)), bound(len(s))
        exclusive = rng.random() < 0.5
        rows.append('    {%s, %s, %s, %s, %s},' % (c_text(s), c_bound(a), c_bound(b),
                                                   'true' if exclusive else 'false',
                                                   c_text(oracle(s, a, b, exclusive))))

index_rows = []
for s in TEXTS:
    for i in range(-len(s) - 2, len(s) + 2):
        ok = -len(s) <= i < len(s)
        index_rows.append('    {%s, %d, %s},' % (c_text(s), i, c_text(s[i]) if ok else 'nullptr'))

range_rows = []
for _ in range(300):
    start, end = rng.randint(-12, 12), rng.randint(-12, 12)
    step = rng.choice([-5, -3, -2, -1, 1, 1, 1, 2, 3, 7])
    exclusive = rng.random() < 0.5
    bound = end if exclusive else (end + 1 if step > 0 else end - 1)
    values = list(range(start, bound, step))
    range_rows.append('    {%d, %d, %d, %s, {%s}},' % (start, end, step,
                                                     'true' if exclusive else 'false',
                                                     ', '.join(map(str, values))))

with open('dilim_cedveli.inc', 'w') as out:
    out.write('// Written by dilim_cedveli.py; do not edit.\n\n')
    out.write('struct SliceBound { enum Kind { None, Bool, Int } kind; int64_t value; };\n')
    out.write('using B = SliceBound;\n')
    out.write('struct TextSliceCase { const char* text; SliceBound start, end; bool exclusive; '
              'const char* expected; };\n')
    out.write('inline const TextSliceCase kTextSliceCases[] = {\n%s\n};\n\n' % '\n'.join(rows))
    out.write('// expected: the character, or nullptr for the out-of-range error.\n')
    out.write('struct TextIndexCase { const char* text; int64_t index; const char* expected; };\n')
    out.write('inline const TextIndexCase kTextIndexCases[] = {\n%s\n};\n\n' % '\n'.join(index_rows))
    out.write('struct RangeWalkCase { int64_t start, end, step; bool exclusive; '
              'std::vector<int64_t> values; };\n')
    out.write('inline const RangeWalkCase kRangeWalkCases[] = {\n%s\n};\n' % '\n'.join(range_rows))
