#!/usr/bin/env python3
"""Writes json_cedveli.inc: values with their compact JSON text by
`json.dumps(v, ensure_ascii=False, separators=...)` for both separator sets
the library uses. Only the kinds where the two writers agree are drawn:
texts with escapes and non-ASCII letters, integers of any size, finite and
non-finite floats, booleans, null, lists, tuples and dictionaries whose keys
are texts, integers, booleans, null or finite floats. Each value is written
as a C++ expression over the test's builders N, B, I, G, F, T, L, P, D."""
import json
import math
import os
import random

rng = random.Random(20240718)

TEXT_CHARS = ['a', 'z', ' ', '"', '\\', '/', '\n', '\r', '\t', '\b', '\f', '\x00', '\x1b', '\x1f',
              '\x7f', 'ə', 'ş', 'İ', '€', '\u2028', '😀', '<', '&', "'"]


def c_text(s):
    return '"' + ''.join('\\x%02x' % b for b in s.encode('utf-8')) + '"'


def cpp(v):
    if v is None:
        return 'N()'
    if isinstance(v, bool):
        return 'B(%s)' % ('true' if v else 'false')
    if isinstance(v, int):
        if -2**63 <= v < 2**63:
            return 'I(%dLL)' % v if v != -2**63 else 'I(INT64_MIN)'
        return 'G("%d")' % v
    if isinstance(v, float):
        if math.isnan(v):
            return 'F(NAN)'
        if math.isinf(v):
            return 'F(%sINFINITY)' % ('-' if v < 0 else '')
        return 'F(%s)' % v.hex()
    if isinstance(v, str):
        return 'T(std::string_view(%s, %d))' % (c_text(v), len(v.encode('utf-8')))
    if isinstance(v, tuple):
        return 'P({%s})' % ', '.join(cpp(x) for x in v)
    if isinstance(v, list):
        return 'L({%s})' % ', '.join(cpp(x) for x in v)
    if isinstance(v, dict):
        return 'D({%s})' % ', '.join('{%s, %s}' % (cpp(k), cpp(x)) for k, x in v.items())
    raise TypeError(v)


def text():
    return ''.join(rng.choice(TEXT_CHARS) for _ in range(rng.randint(0, 6)))


def scalar():
    k = rng.randrange(9)
    if k == 0:
        return None
    if k == 1:
        return rng.choice([True, False])
    if k == 2:
        return rng.randint(-1000, 1000)
    if k == 3:
        return rng.choice([2**63 - 1, -2**63, 2**63, -2**64 - 5, 10**30])
    if k == 4:
        return rng.choice([0.0, -0.0, 0.1, 1e16, 1.5e-5, 123.456, 1e300, 2.5, -7.0])
    if k == 5:
        return rng.choice([math.nan, math.inf, -math.inf])
    return text()


def key():
    k = rng.randrange(6)
    if k == 0:
        return rng.randint(-50, 50)
    if k == 1:
        return rng.choice([True, False, None])
    if k == 2:
        return rng.choice([1.5, 0.25, -3.0, 1e16, 1e-7])
    return text()


def value(depth):
    if depth == 0 or rng.random() < 0.35:
        return scalar()
    k = rng.randrange(3)
    n = rng.randint(0, 4)
    if k == 0:
        return [value(depth - 1) for _ in range(n)]
    if k == 1:
        return tuple(value(depth - 1) for _ in range(n))
    d = {}
    for _ in range(n):
        kk = key()
        # Keys equal in the language's dictionary (1 and True, 1 and 1.0)
        # would merge differently; keep them apart.
        if any(type(x) is not type(kk) and x == kk for x in d):
            continue
        d[kk] = value(depth - 1)
    return d


cases = [
    {'a': 1, 'b': [True, None]},
    {1: 'x', None: 2, True: 3, False: 4, 2.5: 5},
    ['"\\\n', '\x1f', 'ə'],
    [math.nan, math.inf, -math.inf, 1e16, 0.1],
    [], {}, (), [[]], {'': {}},
    2**100, -2**63,
]
cases += [value(3) for _ in range(300)]

out = ['// Written by json_cedveli.py; do not edit.', '',
       'struct JsonCase { Value value; const char* spaced; const char* tight; };',
       'inline std::vector<JsonCase> json_cases() {', '    return {']
for v in cases:
    spaced = json.dumps(v, ensure_ascii=False, separators=(', ', ': '))
    tight = json.dumps(v, ensure_ascii=False, separators=(',', ':'))
    out.append('        {%s, %s, %s},' % (cpp(v), c_text(spaced), c_text(tight)))
out += ['    };', '}']
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'json_cedveli.inc')
with open(path, 'w') as f:
    f.write('\n'.join(out) + '\n')
