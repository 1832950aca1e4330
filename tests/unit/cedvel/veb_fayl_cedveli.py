#!/usr/bin/env python3
"""Writes veb_fayl_cedveli.inc: file names with the content type that
Python's mimetypes (built-in tables only, no system files) guesses for
them. Python 3.11's table predates seven registrations of ours (.js and
.mjs as text/javascript; .md, .markdown, .rst, .rtf, .webp), so those rows
are given to it first, and its compression suffixes are also matched in
lower case (".GZ"; ".Z" stays exact) as newer Pythons do; its alias,
compression and case rules then judge every name. Names hold no ":", which Python would read as a URL scheme."""
import mimetypes
import random

rng = random.Random(20261215)

NEWER = {".js": "text/javascript", ".mjs": "text/javascript", ".md": "text/markdown",
         ".markdown": "text/markdown", ".rst": "text/x-rst", ".rtf": "text/rtf",
         ".webp": "image/webp"}

guesser = mimetypes.MimeTypes(filenames=())
guesser.types_map[True].update(NEWER)


class NewerEncodings(dict):
    LOWER = (".bz2", ".gz", ".xz", ".br")

    def __contains__(self, ext):
        return dict.__contains__(self, ext) or ext.lower() in self.LOWER

    def __getitem__(self, ext):
        return dict.get(self, ext) or dict.__getitem__(self, ext.lower())


guesser.encodings_map = NewerEncodings(guesser.encodings_map)
table = sorted(guesser.types_map[True])

STEMS = ["a", "index", "x.y", "dir.d/file", "/srv/pub/photo", "..", ".", "", "...a", "Ə"]
SUFFIXES = ["", ".gz", ".Z", ".z", ".GZ", ".bz2", ".xz", ".br", ".Br"]
ALIASES = [".tgz", ".TGZ", ".taz", ".tz", ".txz", ".tbz2", ".svgz", ".SvgZ"]
ODD = ["noext", ".hidden", "file.", "archive.gz", "x.gz", ".bashrc", "dir.d/noext", "a.tar.Z",
       "a.tar.z", "index.HTML", "photo.JPG", "a.tar.gz", "x.ass", "a/", "a.b/", "..txt",
       "a..txt", "a.\u212ash", "x.\u0130", "nota.pdf.gz.gz", ".gz", "a.tgz.gz", "a.unknown",
       "a.TXT.GZ", "ə.ŞƏKİL", "a b.css"]


def c_text(data):
    data = data.encode()
    return 'std::string_view("%s", %d)' % (''.join('\\x%02x' % b for b in data), len(data))


def random_case(text):
    return ''.join(c.upper() if rng.random() < 0.5 else c for c in text)


names = list(ODD)
for ext in table:
    names.append("f" + ext)
    names.append(rng.choice(STEMS) + ext + rng.choice(SUFFIXES))
    names.append(rng.choice(STEMS) + random_case(ext))
for alias in ALIASES:
    for stem in ("a", "a.b", "", "."):
        names.append(stem + alias)

out = ['// Written by veb_fayl_cedveli.py; do not edit.', '',
       'struct MimeCase { std::string_view name; std::string_view type; };',
       'inline const MimeCase kMimeCases[] = {']
for name in names:
    assert ':' not in name
    guessed, _ = guesser.guess_type(name, strict=True)
    out.append('    {%s, %s},' % (c_text(name), c_text(guessed or '')))
out.append('};')
print('\n'.join(out))
