#!/usr/bin/env python3
"""The set-up scripts against stub commands: on a machine where dpkg-query
reports every package missing, the run command (scripts/run-example.sh)
asks apt-get only for what building and running need and builds only the
interpreter, while the test command's install step adds the test tools.

The scripts are copied into a temporary tree whose build/sirav-rs is a
stub, so nothing is installed, configured or built for real."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# A few packages that only the tests and benchmarks use.
TEST_ONLY = {"libgtest-dev", "libgmock-dev", "libbenchmark-dev", "chromium", "wrk",
             "apache2-utils", "faketime", "tmux", "python3-cryptography", "libxml2-utils"}
# What building the interpreter cannot do without.
BUILD = {"cmake", "ninja-build", "libgmp-dev", "libicu-dev", "libpcre2-dev", "libssl-dev",
         "zlib1g-dev", "libsqlite3-dev", "libcurl4-openssl-dev", "libboost-context-dev"}

STUBS = {
    # Every package is missing.
    "dpkg-query": "exit 1\n",
    "apt-get": 'echo "apt-get $*" >> "$STUB_LOG"\n',
    "cmake": 'echo "cmake $*" >> "$STUB_LOG"\n',
    "id": "echo 0\n",
    "nproc": "echo 2\n",
}


class SetUpScripts(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tree)
        os.makedirs(os.path.join(self.tree, "scripts"))
        for name in ("install-deps.sh", "build.sh", "run-example.sh"):
            shutil.copy(os.path.join(ROOT, "scripts", name), os.path.join(self.tree, "scripts"))
        stubs = os.path.join(self.tree, "stubs")
        os.makedirs(stubs)
        for name, body in STUBS.items():
            self.write_executable(os.path.join(stubs, name), "#!/bin/sh\n" + body)
        self.write_executable(os.path.join(self.tree, "build", "sirav-rs"),
                              "#!/bin/sh\necho 'Salam, dünya!'\n")
        self.log = os.path.join(self.tree, "log")
        self.env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"],
                        STUB_LOG=self.log)

    @staticmethod
    def write_executable(path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)

    def run_script(self, *command):
        done = subprocess.run(["bash", *command], cwd=self.tree, env=self.env, timeout=60,
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.log, encoding="utf-8") as f:
            return done.stdout, f.read().splitlines()

    @staticmethod
    def installed(lines):
        packages = set()
        for line in lines:
            words = line.split()
            if words[:2] == ["apt-get", "install"]:
                packages.update(w for w in words[2:] if not w.startswith("-"))
        return packages

    def test_run_command_installs_and_builds_only_the_interpreter(self):
        stdout, lines = self.run_script("scripts/run-example.sh")
        self.assertEqual(stdout, "Salam, dünya!\n")
        packages = self.installed(lines)
        self.assertLessEqual(BUILD, packages)
        self.assertEqual(packages & TEST_ONLY, set())
        builds = [line for line in lines if line.startswith("cmake --build")]
        self.assertEqual(len(builds), 1, lines)
        self.assertIn("--target sirav-rs", builds[0])
        configures = [line for line in lines if line.startswith("cmake -S")]
        self.assertIn("-DSIRAV_TESTS=OFF", configures[0])

    def test_test_install_adds_the_test_tools(self):
        _, lines = self.run_script("scripts/install-deps.sh", "--test")
        packages = self.installed(lines)
        self.assertLessEqual(BUILD | TEST_ONLY, packages)

    def test_unknown_option_is_refused(self):
        done = subprocess.run(["bash", "scripts/install-deps.sh", "--all"], cwd=self.tree,
                              env=self.env, timeout=60, capture_output=True, text=True)
        self.assertEqual(done.returncode, 2)
        self.assertFalse(os.path.exists(self.log))


if __name__ == "__main__":
    unittest.main()
