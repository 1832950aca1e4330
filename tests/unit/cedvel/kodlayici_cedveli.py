#!/usr/bin/env python3
"""Writes kodlayici_cedveli.inc: byte strings with their Base64 in the
standard and URL-safe alphabets (`base64.b64encode`, `urlsafe_b64encode`,
padding stripped for the unpadded forms) and hexadecimal (`bytes.hex`)."""
import base64
import os
import random

rng = random.Random(20240717)


def c_bytes(data):
    return '"' + ''.join('\\x%02x' % b for b in data) + '"'


cases = [b'', b'a', b'ab', b'abc', b'\xff\xfe\xfd', b'\xfb\xff', b'\x00', b'\x00\x00\x00\x00']
for n in range(0, 70):
    cases.append(bytes(rng.getrandbits(8) for _ in range(n)))

out = ['// Written by kodlayici_cedveli.py; do not edit.', '',
       'struct EncoderCase { std::string_view bytes; const char* standard; const char* url; '
       'const char* hex; };',
       'inline const EncoderCase kEncoderCases[] = {']
for data in cases:
    std = base64.b64encode(data).decode()
    url = base64.urlsafe_b64encode(data).decode()
    out.append('    {std::string_view(%s, %d), "%s", "%s", "%s"},' % (c_bytes(data), len(data), std,
                                                                    url, data.hex()))
out.append('};')
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'kodlayici_cedveli.inc')
with open(path, 'w') as f:
    f.write('\n'.join(out) + '\n')
