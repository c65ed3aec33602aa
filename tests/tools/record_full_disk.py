# SPDX-License-Identifier: MIT
"""A recorder whose disk fills up: it says so and exits 1, and the files it
finished are whole. The disk is a 32 KiB tmpfs in a user and mount namespace
of the test's own; where the machine allows no such namespace, the test is
skipped (exit 77)."""
import os
import subprocess
import sys
import tempfile

SKIPPED = 77
INSIDE = "KESTRANE_RECORD_TEST_NAMESPACE"


def counter_x(n: int) -> int:
    return (n + 1 + 512) % 1024 - 512


def check(tool: str) -> None:
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=32k", "tmpfs", folder], check=True)
        try:
            env = dict(os.environ, KESTRANE_SIM_MOTION="counter")
            args = [
                tool,
                "record",
                "--rate",
                "400",
                "--seconds",
                "20",
                "--dir",
                folder,
                "--rotate-size",
                "6K",
            ]
            run = subprocess.run(args, env=env, capture_output=True, text=True, timeout=60)
            assert run.returncode == 1, (run.returncode, run.stderr)
            assert "No space left on device" in run.stderr, run.stderr
            assert "the files before it are whole" in run.stderr, run.stderr
            assert run.stderr.count("\n") == 1, run.stderr
            names = sorted(os.listdir(folder))
            finished = [name for name in names if not name.startswith(".")]
            assert len(finished) >= 2 and any(name.endswith(".part") for name in names), names
            next_n = 0
            for name in finished:
                with open(os.path.join(folder, name), encoding="ascii") as file:
                    text = file.read()
                assert text.endswith("\n"), name
                rows = [line.split(",") for line in text.splitlines() if not line.startswith(("#", "n,"))]
                for row in rows:
                    n = int(row[0])
                    assert n == next_n and int(row[3]) == counter_x(n), (name, row)
                    next_n += 1
        finally:
            subprocess.run(["umount", folder], check=True)


def main() -> int:
    tool = sys.argv[1]
    if os.environ.get(INSIDE):
        check(tool)
        return 0
    if subprocess.run(["unshare", "-rm", "true"], capture_output=True).returncode != 0:
        print("no user and mount namespace here: skipped")
        return SKIPPED
    env = dict(os.environ, **{INSIDE: "1"})
    return subprocess.run(["unshare", "-rm", sys.executable, __file__, tool], env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
