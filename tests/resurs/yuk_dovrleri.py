#!/usr/bin/env python3
"""Cycles around large payloads, made and dropped in a loop: a dictionary
holding a fresh payload of about a megabyte (a text, a byte string, a
list's storage) and itself, 2,000 times. Collections follow the payloads'
bytes, so the run peaks at a small multiple of what is live, never at
hundreds of megabytes, and completes under an address-space cap that its
live data fits (`ulimit -v 600000`).

Every case runs twice, with SIRAV_VM=0 and with the default. The peaks and
the cap are not checked in the sanitizer build, whose shadow memory and
quarantine keep what was freed.
Usage: yuk_dovrleri.py --binary path/to/sirav-rs [--sanitized]
"""

import os

from resurs import run_checks, run_measured_usage, run_shell

TURNS = 2000
CAP_KIB = 600000
PEAK_KIB = 128 * 1024

# (name, the payload of turn `i`, a little over a megabyte).
PAYLOADS = [
    ("metn", '"a" * (1_000_000 + i % 3)'),
    ("bayt", 'kodlaşdırma.utf8Kodla("b" * (1_000_000 + i % 3))'),
    ("siyahi", "[0] * (65_536 + i % 3)"),
]


def script(payload):
    return ("gətir kodlaşdırma\ndəyişən cəm = 0\n"
            f"hər i üçün 0..<{TURNS} içində\n"
            f"    dəyişən d = {{\"m\": {payload}}}\n"
            '    d["ö"] = d\n'
            '    cəm += uzunluq(d["ö"]["m"]) - 1_000_000\n'
            "son\nyaz(cəm)\n")


def expected_sum(name):
    extra = sum(i % 3 for i in range(TURNS))
    return extra - TURNS * (1_000_000 - 65_536) if name == "siyahi" else extra


def run_all(c, binary, folder, sanitized):
    for name, payload in PAYLOADS:
        path = os.path.join(folder, f"yuk_{name}.srv")
        with open(path, "w") as f:
            f.write(script(payload))
        expected = (f"{expected_sum(name)}\n", "", 0)
        for vm in ("0", None):
            got, peak, _ = run_measured_usage(binary, path, vm, folder)
            c.expect(f"{name} cycles (SIRAV_VM={vm})", got, expected)
            if sanitized:
                continue
            c.expect(f"{name} cycles peak at most {PEAK_KIB} KiB (SIRAV_VM={vm})",
                     peak <= PEAK_KIB or peak, True)
            got = run_shell(f"ulimit -v {CAP_KIB}; exec '{binary}' işlət yuk_{name}.srv", folder,
                            vm)
            c.expect(f"{name} cycles under ulimit -v {CAP_KIB} (SIRAV_VM={vm})", got, expected)


def main():
    run_checks(run_all, "payload cycle")


if __name__ == "__main__":
    main()
