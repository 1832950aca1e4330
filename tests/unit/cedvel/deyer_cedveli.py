#!/usr/bin/env python3
"""Writes deyer_cedveli.inc: oracle tables for the value layer, with Python
as the oracle:
- the shortest round-trip text of doubles (`repr(float)`),
- big integers converted to the nearest double (`float(n)`, ties to even;
  an overflow becomes infinity),
- the quoted form of ASCII texts (`repr(str)`),
- bytes read as UTF-8 with invalid sequences replaced (`decode('utf-8',
  'replace')`)."""
import math
import random
import struct

rng = random.Random(20240606)


def bits_of(d):
    return struct.unpack('<Q', struct.pack('<d', d))[0]


def c_bytes(data):
    """A C++ string literal holding exactly these bytes."""
    return '"' + ''.join('\\x%02x' % b for b in data) + '"'


def c_text(s):
    return c_bytes(s.encode('utf-8'))


def random_double():
    k = rng.random()
    if k < 0.35:
        while True:
            d = struct.unpack('<d', struct.pack('<Q', rng.getrandbits(64)))[0]
            if math.isfinite(d):
                return d
    if k < 0.55:
        return round(rng.uniform(-1e6, 1e6), rng.randint(0, 8))
    if k < 0.7:
        return float(rng.randint(-10**17, 10**17))
    if k < 0.85:
        return rng.uniform(-1, 1) * 10.0 ** rng.randint(-12, 22)
    return rng.choice([1, -1]) * 10.0 ** rng.randint(-8, 20) * rng.choice([1, 1.5, 2, 9.99, 0.1234])


FIXED_DOUBLES = [1e16, 1.5e-5, 100.0, -0.0, 0.0, 1e15, 9999999999999998.0, 0.0001, 0.00001,
                 1.2345e300, 1234.5678, 0.5, 5e-324, 1.7976931348623157e308, 2.2250738585072014e-308,
                 0.1, 0.2 + 0.1, 1 / 3, 2.0 ** 63, 9.2e18, 123456789012345680.0, 1e22, 1e21, -1e-7]

doubles = FIXED_DOUBLES + [random_double() for _ in range(3000)]

bigints = [2**53 + 1, 2**53 + 3, 2**54 + 2, 2**54 + 6, -(2**53 + 1), 2**63, -2**63 - 1, 2**64 - 1,
           2**1023, 2**1024 - 2**970, 2**1024 - 2**971, 2**1024 - 1, 2**1024, 2**1100, -2**1100,
           (2**53 + 1) * 2**100, (2**53 + 1) * 2**100 + 1, 10**30, -10**300, 3**500]
for _ in range(600):
    bits = rng.randint(54, 1030)
    n = rng.getrandbits(bits) | (1 << (bits - 1))
    if rng.random() < 0.3:
        # a tie, or just beside one
        top = n >> (bits - 54) | 1
        n = (top << (bits - 54)) + rng.choice([0, 0, 1, -1])
    bigints.append(n if rng.random() < 0.5 else -n)


def to_float(n):
    try:
        return repr(bits_of(float(n)))
    except OverflowError:
        return 'inf'


ascii_chars = [chr(i) for i in range(128)]
texts = ["", "abc", "it's", 'say "hi"', 'both \' and "', "a\tb\nc\rd", "back\\slash", "\x00\x1f\x7f",
         "'", '"', "'\"", "\\'"]
for _ in range(400):
    n = rng.randint(0, 12)
    pool = ascii_chars if rng.random() < 0.5 else list("ab'\"\\ \t\n\x01\x7f")
    texts.append(''.join(rng.choice(pool) for _ in range(n)))

byte_strings = [b"", b"A\xff", b"\xc3\xa9", b"\xe2\x82", b"\xe2\x82\xac", b"\xed\xa0\x80", b"\xf0\x90\x80",
                b"\xf4\x90\x80\x80", b"\xc0\xaf", b"\x80\x80", b"\xf0\x9f\x98\x80!", b"\xe0\x80\x80"]
interesting = [0x00, 0x41, 0x7f, 0x80, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xe1, 0xec, 0xed, 0xee,
               0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xff, 0x9f, 0xa0, 0x8f, 0x90]
for _ in range(600):
    n = rng.randint(1, 8)
    byte_strings.append(bytes(rng.choice(interesting) for _ in range(n)))

with open(__file__.replace('.py', '.inc'), 'w') as out:
    out.write('// Written by deyer_cedveli.py; do not edit.\n\n')
    out.write('struct FloatTextCase { uint64_t bits; const char* text; };\n')
    out.write('inline const FloatTextCase kFloatTextCases[] = {\n')
    for d in doubles:
        out.write('    {%dull, "%s"},\n' % (bits_of(d), repr(d)))
    out.write('};\n\n')
    out.write('// The big integer in hexadecimal (with its sign), the bits of the nearest\n')
    out.write('// double, or "inf" when it overflows.\n')
    out.write('struct BigFloatCase { const char* hex; const char* bits; };\n')
    out.write('inline const BigFloatCase kBigFloatCases[] = {\n')
    for n in bigints:
        out.write('    {"%s", "%s"},\n' % (('-' if n < 0 else '') + format(abs(n), 'x'), to_float(n)))
    out.write('};\n\n')
    out.write('struct TextReprCase { const char* text; size_t size; const char* repr; };\n')
    out.write('inline const TextReprCase kTextReprCases[] = {\n')
    for t in texts:
        out.write('    {%s, %d, %s},\n' % (c_text(t), len(t), c_text(repr(t))))
    out.write('};\n\n')
    out.write('struct LossyCase { const char* bytes; size_t size; const char* text; size_t text_size; };\n')
    out.write('inline const LossyCase kLossyCases[] = {\n')
    for b in byte_strings:
        text = b.decode('utf-8', 'replace').encode('utf-8')
        out.write('    {%s, %d, %s, %d},\n' % (c_bytes(b), len(b), c_bytes(text), len(text)))
    out.write('};\n')
