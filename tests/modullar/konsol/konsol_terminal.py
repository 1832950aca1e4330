#!/usr/bin/env python3
"""Console cases on a real terminal.

Through a pseudo-terminal (python3's pty) the raw bytes are checked: the
cursor and screen sequences, a password read without echo (and the echo
back for the next question), and the echo restored after Ctrl-C at the
password prompt. Inside tmux (a private server, a 100 x 30 window) the
screen is checked: the size the script sees, and the single final line a
progress bar leaves. Every case runs with SIRAV_VM=0 and with the default
and is bounded in time.

Usage: konsol_terminal.py --binary path/to/sirav-rs
"""

import argparse
import fcntl
import os
import pty
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

# The scripts it runs, in konsol_terminal/ beside it.
SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "konsol_terminal")
DEADLINE = 20  # seconds per case

failures = []


def check(label, ok, detail=""):
    if not ok:
        failures.append(label)
        print(f"FAIL {label} {detail}")


def clean_env(vm):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("SIRAV_") and k not in ("NO_COLOR", "COLUMNS", "LINES", "TMUX")}
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    env["TERM"] = "xterm"
    if vm is not None:
        env["SIRAV_VM"] = vm
    return env


class PtyRun:
    """The interpreter on a new pseudo-terminal that is its controlling
    terminal, so Ctrl-C typed there interrupts it."""

    def __init__(self, binary, script, vm):
        self.master, slave = os.openpty()
        self.slave = slave
        self.output = b""

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen([binary, "işlət", script], cwd=SCRIPTS, env=clean_env(vm),
                                     stdin=slave, stdout=slave, stderr=slave,
                                     preexec_fn=controlling_terminal)
        self.start = time.monotonic()

    def read_some(self, timeout=0.05):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                data = b""
            self.output += data
            return data
        return None

    def wait_for(self, predicate):
        while time.monotonic() - self.start < DEADLINE:
            if predicate():
                return True
            self.read_some()
        return False

    def echo_on(self):
        return bool(termios.tcgetattr(self.master)[3] & termios.ECHO)

    def finish(self):
        while time.monotonic() - self.start < DEADLINE:
            if self.proc.poll() is not None:
                while self.read_some(0.05):
                    pass
                break
            self.read_some()
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        return self.proc.returncode

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def pty_cases(binary):
    for vm in ("0", None):
        tag = f"vm={vm}"

        run = PtyRun(binary, "tty_kursor.srv", vm)
        code = run.finish()
        run.close()
        check(f"kursor {tag}", code == 0 and b"<\x1b[2;1H\x1b[-3;1H\x1b[2J\x1b[H>" in run.output,
              repr(run.output))

        run = PtyRun(binary, "tty_parol.srv", vm)
        ok = run.wait_for(lambda: b"Parol: " in run.output and not run.echo_on())
        check(f"parol prompt {tag}", ok, repr(run.output))
        os.write(run.master, "gizli\n".encode())
        ok = run.wait_for(lambda: b"Ad: " in run.output and run.echo_on())
        check(f"parol echo back {tag}", ok, repr(run.output))
        os.write(run.master, "açıq\n".encode())
        code = run.finish()
        run.close()
        text = run.output.decode("utf-8", "replace")
        check(f"parol result {tag}", code == 0 and "gizli" not in text and "açıq" in text
              and text.count("doğru") == 2, repr(text))

        for signal_number, keys in ((signal.SIGINT, b"\x03"), (signal.SIGTERM, None)):
            run = PtyRun(binary, "tty_parol.srv", vm)
            ok = run.wait_for(lambda: b"Parol: " in run.output and not run.echo_on())
            check(f"parol {signal_number.name} prompt {tag}", ok, repr(run.output))
            if keys:
                os.write(run.master, keys)
            else:
                run.proc.send_signal(signal_number)
            code = run.finish()
            stty = subprocess.run(["stty", "-a"], stdin=run.slave, capture_output=True,
                                  text=True, timeout=10).stdout
            run.close()
            check(f"parol {signal_number.name} {tag}",
                  code == -signal_number and " echo " in f" {stty.replace(';', ' ')} ",
                  f"status {code}, stty: {stty!r}")


def tmux_cases(binary):
    tmux = shutil.which("tmux")
    if not tmux:
        check("tmux installed", False)
        return
    with tempfile.TemporaryDirectory() as folder:
        config = os.path.join(folder, "tmux.conf")
        with open(config, "w") as f:
            f.write("set -g status off\n")
        servers = []
        try:
            for vm in ("0", None):
                for script, expect in (
                        ("tty_olcu.srv", ["doğru (100, 30)"]),
                        ("tty_irelileyis.srv",
                         ["Yüklənir " + "█" * 28 + " 100% (40/40)"])):
                    # A server of its own per case: a killed server may still
                    # be going away when the next one starts.
                    socket = os.path.join(folder, f"tmux{len(servers)}.sock")
                    base = [tmux, "-S", socket, "-f", config]
                    servers.append(base)
                    runner = os.path.join(folder, "run.sh")
                    with open(runner, "w") as f:
                        f.write(f"cd {shlex.quote(SCRIPTS)}\nunset COLUMNS LINES SIRAV_VM\n"
                                + (f"export SIRAV_VM={vm}\n" if vm is not None else "")
                                + f"{shlex.quote(binary)} işlət {script}\n"
                                + "echo __son__\nsleep 30\n")
                    subprocess.run(base + ["new-session", "-d", "-x", "100", "-y", "30",
                                           "sh", runner], env=clean_env(vm), check=True,
                                   timeout=10)
                    start = time.monotonic()
                    lines = []
                    while time.monotonic() - start < DEADLINE:
                        pane = subprocess.run(base + ["capture-pane", "-p"], capture_output=True,
                                              timeout=10).stdout.decode("utf-8", "replace")
                        lines = [l.rstrip() for l in pane.split("\n") if l.strip()]
                        if "__son__" in lines:
                            break
                        time.sleep(0.1)
                    check(f"tmux {script} vm={vm}", lines == expect + ["__son__"], repr(lines))
                    subprocess.run(base + ["kill-server"], capture_output=True, timeout=10)
        finally:
            for base in servers:
                subprocess.run(base + ["kill-server"], capture_output=True, timeout=10)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    binary = os.path.abspath(ap.parse_args().binary)
    pty_cases(binary)
    tmux_cases(binary)
    print(f"{len(failures)} failed" if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
