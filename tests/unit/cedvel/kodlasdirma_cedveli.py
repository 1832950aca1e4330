#!/usr/bin/env python3
"""Writes kodlasdirma_cedveli.inc: random inputs with what Python's standard
library makes of them. Base64 texts with junk inserted and padding dropped
(`base64.b64decode` of the padded text, junk skipped); texts percent-encoded
(`urllib.parse.quote`, safe "" and "/") and decoded (`unquote`); query
strings split (`parse_qsl`, blank values kept and dropped); HTML escaped
(`html.escape`) and unescaped (`html.unescape`) where the two agree by
definition: named references of our table with ";", numeric references
outside the code points Python drops."""
import base64
import html
import os
import random
import urllib.parse

rng = random.Random(20261214)

ENTITIES = ["amp", "lt", "gt", "quot", "apos", "nbsp", "copy", "reg", "trade", "euro", "hellip",
            "mdash", "ndash", "laquo", "raquo", "lsquo", "rsquo", "ldquo", "rdquo", "bull",
            "middot", "deg", "plusmn", "times", "divide", "sect", "para", "cent", "pound", "yen",
            "larr", "rarr", "uarr", "darr", "harr", "iexcl", "iquest", "shy", "frac12", "frac14",
            "frac34", "ouml", "Ouml", "uuml", "Uuml", "ccedil", "Ccedil", "auml", "Auml", "eacute",
            "Eacute", "egrave", "aacute", "szlig", "ensp", "emsp", "thinsp", "hearts", "check",
            "infin", "ne", "le", "ge"]


def c_text(data):
    if isinstance(data, str):
        data = data.encode()
    return 'std::string_view("%s", %d)' % (''.join('\\x%02x' % b for b in data), len(data))


def random_text(n, alphabet):
    return ''.join(rng.choice(alphabet) for _ in range(n))


TEXT_ALPHABET = "ab Z09-._~/%+&=?#;!'\"<>ə€😀\u00a0\t"
HEX = "0123456789abcdefABCDEF"

out = ['// Written by kodlasdirma_cedveli.py; do not edit.', '']

# Base64: (text, url_safe, decoded bytes).
out.append('struct Base64Case { std::string_view text; bool url_safe; std::string_view bytes; };')
out.append('inline const Base64Case kBase64Cases[] = {')
for i in range(120):
    data = bytes(rng.getrandbits(8) for _ in range(rng.randrange(0, 40)))
    url_safe = i % 2 == 1
    text = (base64.urlsafe_b64encode if url_safe else base64.b64encode)(data).decode()
    junk = " \n\t!*.$é" + ("+/" if url_safe else "-_")
    chars = list(text.rstrip('=') if i % 3 == 0 else text)
    for _ in range(rng.randrange(0, 5)):
        chars.insert(rng.randrange(0, len(chars) + 1), rng.choice(junk))
    junked = ''.join(chars)
    cleaned = ''.join(c for c in junked if c not in junk)
    cleaned += '=' * (-len(cleaned) % 4)
    decoder = base64.urlsafe_b64decode if url_safe else base64.b64decode
    assert decoder(cleaned) == data
    out.append('    {%s, %s, %s},' % (c_text(junked), 'true' if url_safe else 'false', c_text(data)))
out.append('};')

# Percent encoding: (text, quote safe "", quote safe "/").
out.append('struct PercentCase { std::string_view text; std::string_view plain; '
           'std::string_view path; };')
out.append('inline const PercentCase kPercentCases[] = {')
for _ in range(80):
    text = random_text(rng.randrange(0, 20), TEXT_ALPHABET)
    out.append('    {%s, %s, %s},' % (c_text(text), c_text(urllib.parse.quote(text, safe='')),
                                      c_text(urllib.parse.quote(text, safe='/'))))
out.append('};')

# Percent decoding: (text, unquote).
out.append('struct UnquoteCase { std::string_view text; std::string_view decoded; };')
out.append('inline const UnquoteCase kUnquoteCases[] = {')
for _ in range(80):
    pieces = []
    for _ in range(rng.randrange(0, 8)):
        kind = rng.randrange(4)
        if kind == 0:
            pieces.append('%' + rng.choice(HEX) + rng.choice(HEX))
        elif kind == 1:
            pieces.append('%' + '%02X' % rng.choice([0xC3, 0xA7, 0xE2, 0x82, 0xAC, 0xFF, 0x41]))
        elif kind == 2:
            pieces.append('%' + random_text(rng.randrange(0, 2), HEX + "zg%"))
        else:
            pieces.append(random_text(rng.randrange(1, 4), "ab+ ə€"))
    text = ''.join(pieces)
    out.append('    {%s, %s},' % (c_text(text), c_text(urllib.parse.unquote(text))))
out.append('};')

# Query strings: (text, keep_blank, pairs joined as key NUL value NUL ...).
out.append('struct QueryCase { std::string_view text; bool keep_blank; std::string_view pairs; };')
out.append('inline const QueryCase kQueryCases[] = {')
for i in range(80):
    text = random_text(rng.randrange(0, 24), "ab=&&+%2Bə;?x")
    keep = i % 2 == 0
    pairs = urllib.parse.parse_qsl(text, keep_blank_values=keep)
    flat = ''.join(k + '\0' + v + '\0' for k, v in pairs)
    out.append('    {%s, %s, %s},' % (c_text(text), 'true' if keep else 'false', c_text(flat)))
out.append('};')

# HTML: (text, escape, unescape).
out.append('struct HtmlCase { std::string_view text; std::string_view escaped; '
           'std::string_view unescaped; };')
out.append('inline const HtmlCase kHtmlCases[] = {')
for _ in range(80):
    pieces = []
    for _ in range(rng.randrange(0, 8)):
        kind = rng.randrange(5)
        if kind == 0:
            pieces.append('&' + rng.choice(ENTITIES) + ';')
        elif kind == 1:
            code = rng.choice([rng.randrange(0x20, 0x7F), rng.randrange(0x80, 0xA0),
                               rng.randrange(0xA0, 0xD800), rng.randrange(0x10000, 0x10FFFF)])
            if 0xFDD0 <= code <= 0xFDEF or (code & 0xFFFE) == 0xFFFE:
                code = 0x41
            ref = '&#x%x' % code if rng.randrange(2) else '&#%d' % code
            pieces.append(ref + (';' if rng.randrange(2) else ' '))
        elif kind == 2:
            pieces.append('& ')
        else:
            pieces.append(random_text(rng.randrange(1, 5), "ab <>\"'ə€"))
    text = ''.join(pieces)
    out.append('    {%s, %s, %s},' % (c_text(text), c_text(html.escape(text)),
                                      c_text(html.unescape(text))))
out.append('};')

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'kodlasdirma_cedveli.inc')
with open(path, 'w') as f:
    f.write('\n'.join(out) + '\n')
