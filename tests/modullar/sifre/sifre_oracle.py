#!/usr/bin/env python3
"""The cryptography module against independent implementations.

Digests and HMAC of every name against `openssl dgst`; the password key
against `openssl kdf` SCRYPT and a password hash text re-derived by
Python's hashlib.scrypt; sealed values opened by and made with the
AESGCM of python3-cryptography; JWT tokens made by Python (HS256, HS384,
HS512) read back, and ours checked by Python. Each script runs with the
virtual machine off and with the default, and both runs must agree.

    sifre_oracle.py --binary PATH
"""

import argparse
import base64
import hashlib
import hmac
import json
import os
import subprocess
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

TIMEOUT = 120

# Our names and the digest options of `openssl dgst`.
DIGESTS = [("md5", "md5"), ("sha1", "sha1"), ("sha224", "sha224"), ("sha256", "sha256"),
           ("sha384", "sha384"), ("sha512", "sha512"), ("sha3_224", "sha3-224"),
           ("sha3_256", "sha3-256"), ("sha3_384", "sha3-384"), ("sha3_512", "sha3-512"),
           ("blake2b", "blake2b512"), ("blake2s", "blake2s256")]
LISTED = ["md5", "sha1", "sha224", "sha256", "sha384", "sha512", "sha3_256", "sha3_512",
          "blake2b", "blake2s"]


class Failure(Exception):
    pass


def run_each(binary, script):
    """The script's standard output lines from each engine (VM off, then on)."""
    outputs = []
    for vm in ("0", None):
        env = {k: v for k, v in os.environ.items() if not k.startswith("SIRAV_")}
        env["SIRAV_RENG"] = "0"
        if vm is not None:
            env["SIRAV_VM"] = vm
        p = subprocess.run([binary, "işlət", "-"], input=script.encode(), env=env,
                           capture_output=True, timeout=TIMEOUT)
        if p.returncode != 0:
            raise Failure(f"status {p.returncode}: {p.stderr.decode()}")
        outputs.append(p.stdout.decode().splitlines())
    return outputs


def run(binary, script):
    """The script's standard output lines; both engines must agree."""
    outputs = run_each(binary, script)
    if outputs[0] != outputs[1]:
        raise Failure(f"VM off and on disagree:\n{outputs[0]}\n{outputs[1]}")
    return outputs[0]


def openssl(args, data):
    p = subprocess.run(["openssl"] + args, input=data, capture_output=True, check=True)
    return p.stdout.decode().split()[0]


def expect(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}:\nexpected {expected!r}\nactual   {actual!r}")


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def case_digests(binary):
    message = "Salam, dünya! " * 20
    keys = ["", "k", "açar" * 50]
    script = "gətir şifrə\n"
    for name, _ in DIGESTS:
        if name in LISTED:
            script += f'yaz(şifrə.heş("{message}", "{name}"))\n'
        for key in keys:
            script += f'yaz(şifrə.HMAC("{message}", "{key}", "{name}"))\n'
    lines = iter(run(binary, script))
    for name, option in DIGESTS:
        data = message.encode()
        if name in LISTED:
            expect(next(lines), openssl(["dgst", "-" + option, "-r"], data), f"heş {name}")
        for key in keys:
            expected = openssl(["dgst", "-" + option, "-hmac", key, "-r"], data)
            expect(next(lines), expected, f"HMAC {name} key of {len(key)}")


def case_scrypt(binary):
    expected = openssl(["kdf", "-keylen", "32", "-kdfopt", "pass:parol", "-kdfopt", "salt:duz",
                        "-kdfopt", "n:32768", "-kdfopt", "r:8", "-kdfopt", "p:1", "SCRYPT"], b"")
    for out in run_each(binary, 'gətir şifrə\ngətir kodlaşdırma\n'
                                'yaz(kodlaşdırma.hexKodla(şifrə.parolAçarı("parol", "duz")))\n'
                                'yaz(şifrə.parolHeş("gizli söz"))\n'):
        expect(out[0], expected.replace(":", "").lower(), "parolAçarı against openssl kdf")
        _, scheme, params, salt, digest = out[1].split("$")
        expect((scheme, params, len(out[1])), ("scrypt", "ln=15,r=8,p=1", 88), "hash text shape")
        salt = base64.b64decode(salt + "==")
        derived = hashlib.scrypt("gizli söz".encode(), salt=salt, n=32768, r=8, p=1, dklen=32,
                                 maxmem=64 << 20)
        expect(base64.b64encode(derived).decode().rstrip("="), digest, "parolHeş re-derived")
    # A text made by Python verifies.
    salt = os.urandom(16)
    made = hashlib.scrypt(b"py", salt=salt, n=1024, r=8, p=2, dklen=24)
    text = "$scrypt$ln=10,r=8,p=2$%s$%s" % (base64.b64encode(salt).decode(),
                                             base64.b64encode(made).decode())
    out = run(binary, f'gətir şifrə\nyaz(şifrə.parolYoxla("py", "{text}"), '
                      f'şifrə.parolYoxla("pz", "{text}"))\n')
    expect(out, ["doğru yanlış"], "a Python-made hash text")


def case_sealed(binary):
    key = bytes(range(32))
    for out in run_each(binary, 'gətir şifrə\ngətir kodlaşdırma\n'
                                f'dəyişən a = kodlaşdırma.hexAç("{key.hex()}")\n'
                                'yaz(kodlaşdırma.hexKodla(şifrə.şifrələ("salam", a, əlavə: "ctx")))\n'
                                'yaz(kodlaşdırma.hexKodla(şifrə.şifrələ('
                                'kodlaşdırma.hexAç("00ff" * 40), a)))\n'):
        sealed = bytes.fromhex(out[0])
        expect((len(sealed), sealed[0]), (34, 1), "sealed size and version")
        expect(AESGCM(key).decrypt(sealed[1:13], sealed[13:], b"ctx"), b"salam",
               "opened by Python")
        sealed = bytes.fromhex(out[1])
        expect(AESGCM(key).decrypt(sealed[1:13], sealed[13:], None), bytes.fromhex("00ff" * 40),
               "opened by Python, no associated data")
    nonce = os.urandom(12)
    made = b"\x01" + nonce + AESGCM(key).encrypt(nonce, "Python-dan ə".encode(), b"ctx")
    text = base64.b64encode(made).decode()
    out = run(binary, 'gətir şifrə\ngətir kodlaşdırma\n'
                      f'dəyişən a = kodlaşdırma.hexAç("{key.hex()}")\n'
                      f'yaz(şifrə.şifrəAçMətn(kodlaşdırma.hexAç("{made.hex()}"), a, e: "ctx"))\n'
                      f'yaz(şifrə.şifrəAçMətn("{text}", a, e: "ctx"))\n')
    expect(out, ["Python-dan ə", "Python-dan ə"], "a Python-made sealed value")


def case_jwt(binary):
    lines = []
    tokens = []
    for alg, digest in (("HS256", hashlib.sha256), ("HS384", hashlib.sha384),
                        ("HS512", hashlib.sha512)):
        header = b64url(json.dumps({"typ": "JWT", "alg": alg}).encode())
        payload = b64url(json.dumps({"sub": "ə", "n": [1, 2.5, None, True]},
                                    ensure_ascii=False).encode())
        signature = b64url(hmac.new(b"secret", f"{header}.{payload}".encode(), digest).digest())
        tokens.append(f"{header}.{payload}.{signature}")
        lines.append(f'yaz(şifrə.tokenOxu("{tokens[-1]}", "secret"))')
    lines.append('yaz(şifrə.tokenYarat({"sub": "ə", "n": 1}, "secret", alqoritm: "HS512"))')
    out = run(binary, "gətir şifrə\n" + "\n".join(lines) + "\n")
    for line in out[:3]:
        expect(line, '{"sub": "ə", "n": [1, 2.5, boş, doğru]}', "a Python-made token")
    header, payload, signature = out[3].split(".")
    expected = b64url(hmac.new(b"secret", f"{header}.{payload}".encode(),
                               hashlib.sha512).digest())
    expect(signature, expected, "our HS512 signature")
    expect(json.loads(base64.urlsafe_b64decode(payload + "==")), {"sub": "ə", "n": 1},
           "our payload")


CASES = [case_digests, case_scrypt, case_sealed, case_jwt]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args = parser.parse_args()
    failed = 0
    for case in CASES:
        try:
            case(args.binary)
            print(f"ok   {case.__name__}")
        except (Failure, subprocess.CalledProcessError) as e:
            failed += 1
            print(f"FAIL {case.__name__}: {e}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
