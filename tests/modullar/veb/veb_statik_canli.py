#!/usr/bin/env python3
"""Static files live on 127.0.0.1, each server under a cap of 1,024
descriptors with 50 idle peers connected, once as it runs and once with
`openat2` refused by a seccomp filter set in the child (as an older kernel,
ENOSYS, or a sandbox, EPERM, refuses it), so that every path is walked a
name at a time:
- a file 1,100 folders deep, reached through a link, is served 5 times
  and no idle peer is closed to make room for its descriptors;
- a file followed by "/", and a link whose target is a file followed by
  "/", name nothing (404), as the kernel resolves them;
- a character device in the folder (the null device's numbers; a FIFO
  where this process may not make one) and a FIFO name nothing (404), nor
  is the device a file to `veb.fayl` (500), and neither is ever opened for
  reading: inotify reports every open but that of a place (O_PATH), which
  is all the server may make of them.

Both engines; each server is stopped through "/dur".

    veb_statik_canli.py --binary PATH [CASE...]
"""

import ctypes
import errno
import os
import resource
import select
import socket
import stat
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from veb_server import (VMS, Failure, Server, cases_of, check, free_port, main,  # noqa: E402
                        served, timed_get)
from ortaq import script_env  # noqa: E402

DEPTH = 1100
IDLE_PEERS = 50
DESCRIPTORS = 1024

LIBC = ctypes.CDLL(None, use_errno=True)
SYS_OPENAT2 = 437
AUDIT_ARCH_X86_64 = 0xC000003E
PR_SET_NO_NEW_PRIVS = 38
PR_SET_SECCOMP = 22
SECCOMP_MODE_FILTER = 2
SECCOMP_RET_ERRNO = 0x00050000
SECCOMP_RET_ALLOW = 0x7FFF0000
IN_OPEN = 0x20
IN_NONBLOCK = os.O_NONBLOCK


def seccomp_program(error):
    """A filter that answers `openat2` with `error` and lets all else by."""
    def op(code, k, jt=0, jf=0):
        return struct.pack("HBBI", code, jt, jf, k)
    ld_abs, jeq, ret = 0x20, 0x15, 0x06
    return b"".join([
        op(ld_abs, 4),                          # the architecture
        op(jeq, AUDIT_ARCH_X86_64, 0, 3),
        op(ld_abs, 0),                          # the call's number
        op(jeq, SYS_OPENAT2, 0, 1),
        op(ret, SECCOMP_RET_ERRNO | error),
        op(ret, SECCOMP_RET_ALLOW),
    ])


class CappedServer(Server):
    """A server under the descriptor cap, `openat2` refused with `refuse`
    (an errno) when it is not 0: both set in the child."""

    def __init__(self, binary, script, folder, vm, refuse):
        self.port = free_port()
        self.out_path = os.path.join(folder, "out.txt")
        self.err_path = os.path.join(folder, "err.txt")
        env = script_env(vm)
        env["PORT"] = str(self.port)
        program = ctypes.create_string_buffer(seccomp_program(refuse))
        fprog = struct.pack("HxxxxxxP", len(program.raw) // 8, ctypes.addressof(program))

        def in_child():
            cap = min(DESCRIPTORS, resource.getrlimit(resource.RLIMIT_NOFILE)[1])
            resource.setrlimit(resource.RLIMIT_NOFILE, (cap, cap))
            if refuse:
                if (LIBC.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 or
                        LIBC.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, fprog) != 0):
                    os._exit(97)

        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen([binary, "işlət", script], cwd=folder, env=env,
                                            stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                            preexec_fn=in_child)


class OpenWatch:
    """inotify's opens of the watched entries; `usable` is false on a kernel
    that also reports the opens of a place, where it cannot tell."""

    def __init__(self, probe):
        self.fd = LIBC.inotify_init1(IN_NONBLOCK | os.O_CLOEXEC)
        self.watch(probe)
        os.close(os.open(probe, os.O_PATH))
        self.usable = self.fd >= 0 and self.opens() == []

    def watch(self, path):
        LIBC.inotify_add_watch(self.fd, os.fsencode(path), IN_OPEN)

    def opens(self):
        """The watch numbers of the opens reported since the last call."""
        seen = []
        while True:
            try:
                events = os.read(self.fd, 4096)
            except BlockingIOError:
                return seen
            at = 0
            while at < len(events):
                wd, mask, _, length = struct.unpack_from("iIII", events, at)
                if mask & IN_OPEN:
                    seen.append(wd)
                at += 16 + length

    def close(self):
        os.close(self.fd)


def make_folder(folder):
    """pub/ with in.txt, a file DEPTH folders deep and a link `deep` to its
    folder, a link to "in.txt/", a FIFO and a device (a FIFO in its place
    where none can be made); whether the device is one."""
    pub = os.path.join(folder, "pub")
    deep = "/".join(["a"] * DEPTH)
    subprocess.run(["mkdir", "-p", os.path.join(pub, deep)], check=True)
    with open(os.path.join(pub, deep, "f.txt"), "w") as f:
        f.write("derin")
    with open(os.path.join(pub, "in.txt"), "w") as f:
        f.write("icerik")
    with open(os.path.join(folder, "probe"), "w") as f:
        f.write("p")
    os.symlink(deep, os.path.join(pub, "deep"))
    os.symlink("in.txt/", os.path.join(pub, "slash"))
    os.symlink("zerodev", os.path.join(pub, "todev"))
    os.mkfifo(os.path.join(pub, "fifo"))
    try:
        os.mknod(os.path.join(pub, "zerodev"), 0o600 | stat.S_IFCHR, os.makedev(1, 3))
        return True
    except PermissionError:
        print("no device can be made here: a FIFO stands in its place")
        os.mkfifo(os.path.join(pub, "zerodev"))
        return False


def closed_peers(peers):
    """How many of the idle peers the server has closed."""
    readable, _, _ = select.select(peers, [], [], 0)
    closed = 0
    for s in readable:
        try:
            closed += s.recv(1, socket.MSG_PEEK) == b""
        except OSError:
            closed += 1
    return closed


# What each path answers, on both roads.
ANSWERS = (
    ("/s/deep/f.txt", 200, b"derin"),
    ("/s/in.txt", 200, b"icerik"),
    ("/s/in.txt/", 404, None),
    ("/s/slash", 404, None),
    ("/s/zerodev", 404, None),
    ("/s/todev", 404, None),
    ("/s/fifo", 404, None),
    ("/fayl/in", 200, b"icerik"),
    ("/fayl/dev", 500, None),
)


def case_walk_and_kernel(binary, folder):
    """Each answer of ANSWERS on both roads, the deep file 5 times, with 50
    idle peers none of which is closed; the FIFO and the device never
    opened. The tree lies in memory where it can: on a disk mounted with
    discard, removing its folders takes seconds."""
    shm = "/dev/shm"
    base = tempfile.mkdtemp(prefix="sirav-statik-", dir=shm) if os.access(shm, os.W_OK) else folder
    try:
        device = make_folder(base)
        pub = os.path.join(base, "pub")
        script = os.path.join(folder, "statik.srv")
        with open(script, "w") as f:
            f.write(served(f'app.statik("/s", "{pub}")\n'
                           f'app.al("/fayl/dev", s => veb.fayl("{pub}/zerodev"))\n'
                           f'app.al("/fayl/in", s => veb.fayl("{pub}/in.txt"))\n'))
        watch = OpenWatch(os.path.join(base, "probe"))
        watch.watch(os.path.join(pub, "zerodev"))
        watch.watch(os.path.join(pub, "fifo"))
        if not watch.usable:
            print("this kernel reports the opens of a place: opens not checked")
        try:
            for refuse in (0, errno.ENOSYS, errno.EPERM):
                for vm in VMS:
                    serve_answers(binary, script, folder, vm, refuse, watch, device)
        finally:
            watch.close()
    finally:
        # Deeper than the runner's clean-up can go.
        subprocess.run(["rm", "-rf", base if base != folder else os.path.join(base, "pub")])


def serve_answers(binary, script, folder, vm, refuse, watch, device):
    tag = f"[openat2 {errno.errorcode.get(refuse, 'kept')}, vm={vm}, device={device}]"
    server = CappedServer(binary, script, folder, vm, refuse)
    if not server.wait_for_banner():
        server.finish(1)
        raise Failure(f"{tag} no banner: {server.output()!r} {server.errors()!r}")
    peers = []
    try:
        for _ in range(IDLE_PEERS):
            peers.append(socket.create_connection(("127.0.0.1", server.port), timeout=10))
        for path, status, body in ANSWERS + (ANSWERS[0],) * 4:
            _, reply = timed_get(server.port, path)
            check(reply.startswith(f"HTTP/1.1 {status} ".encode()) and
                  (body is None or reply.endswith(b"\r\n\r\n" + body)),
                  f"{tag} {path}: {reply[:160]!r}")
        closed = closed_peers(peers)
        check(closed == 0, f"{tag}: {closed} idle peers closed")
        opened = watch.opens() if watch.usable else []
        check(opened == [], f"{tag}: the device or the FIFO was opened {opened}")
    finally:
        status = server.stop_after(peers)
    check(status == 0 and server.output().endswith("bitdi\n"),
          f"{tag}: exit status {status}, stderr {server.errors()[-300:]!r}")


if __name__ == "__main__":
    sys.exit(main(cases_of(globals()), prefix="sirav-veb-statik-"))
