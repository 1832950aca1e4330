#!/usr/bin/env python3
"""Python's side of bench_kodlama_bench: zlib.crc32, base64 both ways and
hashlib.sha256 over the same 64 MiB in MiB/s (as Google Benchmark counts;
base64 also over the first MiB), and one hashlib.scrypt at N=2^15, r=8, p=1 in ms."""
import base64
import hashlib
import os
import time
import zlib

SIZE = 64 << 20
data = os.urandom(SIZE)
encoded = base64.b64encode(data)
small = data[:1 << 20]
small_encoded = base64.b64encode(small)


def best(job, rounds=5):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        job()
        times.append(time.perf_counter() - start)
    return min(times)


for name, size, job in (("crc32", SIZE, lambda: zlib.crc32(data)),
                        ("base64_encode", SIZE, lambda: base64.b64encode(data)),
                        ("base64_decode", SIZE, lambda: base64.b64decode(encoded)),
                        ("base64_encode/1M", 1 << 20, lambda: base64.b64encode(small)),
                        ("base64_decode/1M", 1 << 20, lambda: base64.b64decode(small_encoded)),
                        ("sha256", SIZE, lambda: hashlib.sha256(data).digest())):
    print(f"{name:16} {size / (1 << 20) / best(job):10.1f} MiB/s")
seconds = best(lambda: hashlib.scrypt(b"parol", salt=os.urandom(16), n=1 << 15, r=8, p=1,
                                      dklen=32, maxmem=64 << 20))
print(f"{'scrypt':16} {seconds * 1000:10.1f} ms")
