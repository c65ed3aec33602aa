#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README's and the docs' examples, run on the simulator as a user would
type them, and each checked for what its text promises. Every command of an
example block needs a check here (or a reason it cannot run here, such as
real hardware): a new example without one fails the run, so none can go
stale unseen.

Usage: examples.py BUILD_BIN_DIR PYTHON
  PYTHON runs the README's Python example (a venv with the built package)."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Dict, List, Optional

ROOT = Path(__file__).resolve().parent.parent.parent
LIMIT_S = 60  # no example here runs longer; one that does is stuck


@dataclass
class Run:
    code: int
    out: str
    err: str
    folder: Path


Check = Callable[[Run], Optional[str]]  # what is wrong, or None


@dataclass
class Example:
    pattern: str  # matches the command as the docs write it
    check: Optional[Check]  # None: cannot run here, for `why`
    why: str = ""
    motion: str = ""  # KESTRANE_SIM_MOTION for it
    interrupt_s: float = 0  # Ctrl-C after this long: it runs until stopped
    seen: bool = False


def fails(condition: bool, what: str) -> Optional[str]:
    return None if condition else what


def exits_zero(run: Run) -> Optional[str]:
    return fails(run.code == 0, f"exit {run.code}: {run.err.strip()}")


def all_of(*checks: Check) -> Check:
    def check(run: Run) -> Optional[str]:
        for one in checks:
            wrong = one(run)
            if wrong:
                return wrong
        return None

    return check


def prints(pattern: str) -> Check:
    return lambda run: fails(
        re.search(pattern, run.out, re.M) is not None, f"no {pattern!r} in:\n{run.out[:800]}"
    )


def text_rows(run: Run) -> List[str]:
    return [line for line in run.out.splitlines() if line.strip() and not line.startswith("#")]


def table(header: str, rows_at_least: int) -> Check:
    def check(run: Run) -> Optional[str]:
        lines = text_rows(run)
        if not lines or lines[0].split() != header.split():
            return f"header {lines[:1]} is not {header!r}"
        return fails(len(lines) - 1 >= rows_at_least, f"{len(lines) - 1} rows, fewer than {rows_at_least}")

    return check


def file_in(folder: str, suffix: str) -> Check:
    def check(run: Run) -> Optional[str]:
        files = sorted((run.folder / folder).glob("*" + suffix))
        return fails(bool(files) and files[0].stat().st_size > 0, f"no {suffix} file in {folder}/")

    return check


def csv_without_gaps(name: str, rows_at_least: int) -> Check:
    def check(run: Run) -> Optional[str]:
        lines = (run.folder / name).read_text().splitlines()
        if any(line.startswith("#") for line in lines):
            return f"{name} has a gap"
        return fails(len(lines) - 1 >= rows_at_least, f"{name}: {len(lines) - 1} rows")

    return check


def python_example(run: Run) -> Optional[str]:
    lines = run.out.split("\n")
    if run.code != 0 or len(lines) < 3:
        return f"exit {run.code}: {run.err.strip()}"
    if lines[0] != "229":
        return f"DEVID printed {lines[0]!r}"
    x, y, z = (float(v) for v in lines[1].strip("()").split(","))
    if abs(z - 9.81) > 0.6:
        return f"acceleration {lines[1]}: not 1 g on Z in m/s^2"
    mean, lost = lines[2].split()
    return fails(abs(float(mean) - 1.0) < 0.06 and lost == "0", f"capture's mean and loss {lines[2]!r}")


HARDWARE = "needs a real controller or an I2C adapter"
README = [
    Example(r"^sudo ", None, HARDWARE),
    Example(r"^i2cdetect ", None, HARDWARE),
    Example(r"--driver (ioport|i2c-dev:)", None, HARDWARE),
    Example(r"^mkdir -p logs shocks$", exits_zero),
    Example(r"^kestrane-gsensor info$", all_of(exits_zero, prints(r"^device ID: +0xE5 \(ADXL345"))),
    Example(r"^kestrane-gsensor get POWER_CTL$", all_of(exits_zero, prints(r"^0x0[08]$"))),
    Example(r"^kestrane-gsensor set BW_RATE 0x0C --verify$", exits_zero),
    Example(r"^kestrane-gsensor set DATA_FORMAT 0x08 --mask 0x08$", exits_zero),
    Example(r"^kestrane-gsensor dump$", all_of(exits_zero, prints(r"\bBW_RATE\b.*0x0C"))),
    Example(
        r"^kestrane-gsensor watch --units g --count 100$",
        all_of(exits_zero, table("time_s x_g y_g z_g", 100)),
    ),
    Example(
        r"^kestrane-gsensor --format csv watch --interval 0 > capture.csv$",
        csv_without_gaps("capture.csv", 10),
        interrupt_s=1,
    ),
    Example(
        r"^kestrane-gsensor --format json dump \| jq",
        lambda run: fails(
            run.code == 0 and json.loads(run.out or "{}").get("name") == "BW_RATE", f"jq gave {run.out!r}"
        ),
    ),
    Example(r"^kestrane-gsensor selftest --supply 3\.3$", all_of(exits_zero, prints(r"^Z .*: pass$"))),
    Example(r"^kestrane-gsensor calibrate$", all_of(exits_zero, prints(r"^Z +\+1 g"))),
    Example(
        r"^kestrane-gsensor --format csv capture --rate 400 --seconds 60 --output run.csv$",
        all_of(exits_zero, csv_without_gaps("run.csv", 400)),
        interrupt_s=2,
    ),
    Example(
        r"^kestrane-gsensor record --rate 400 --dir logs --rotate-seconds 3600$",
        all_of(exits_zero, file_in("logs", ".csv")),
        interrupt_s=1.5,
    ),
    Example(
        r"^kestrane-gsensor record --rate 800 --range 4 --dir shocks --on shock:3 --file-type flac$",
        all_of(exits_zero, file_in("shocks", ".flac")),
        motion="tap:x@0.5",
        interrupt_s=2.5,
    ),
    Example(
        r"^kestrane-gsensor watch --tilt --units g$",
        table("time_s x_g y_g z_g roll_deg pitch_deg", 2),
        interrupt_s=1,
    ),
    Example(
        r"^kestrane-gsensor spectrum --rate 400 --points 1024 --axis z$",
        all_of(exits_zero, table("frequency_hz amplitude_g", 512)),
    ),
    Example(
        r"^kestrane-gsensor events --tap --freefall$",
        all_of(prints(r"^ +0\.[0-9]+ +tap +x$"), prints(r"^ +[0-9.]+ +freefall$")),
        motion="tap:x@0.3,freefall@0.6:300",
        interrupt_s=1.5,
    ),
    Example(
        r"^kestrane-gsensor shock shocks/\*$",
        all_of(exits_zero, prints(r"^shocks/gsensor-event-.*\.flac: peak \+[0-9.]+ g on x at ")),
    ),
    Example(r"^kestrane-gsensor save setup\.regs$", exits_zero),
    Example(r"^kestrane-gsensor restore setup\.regs$", exits_zero),
    Example(r"^kestrane-gsensor diff setup\.regs -$", exits_zero),
    Example(r"^kestrane-gsensor sim reset$", exits_zero),
]
SIMULATOR = [
    Example(r"^Kestrane_Gsensor_Utility &$", None, "a window, tested with its own suite"),
    Example(r"^kestrane-gsensor sim reset$", exits_zero),
    Example(r"^kestrane-gsensor set BW_RATE 0x0C --verify$", exits_zero),
    Example(r"^kestrane-gsensor get BW_RATE$", prints(r"^0x0C$")),
    Example(r"^kestrane-gsensor set POWER_CTL 0x08$", exits_zero),
    Example(r"^kestrane-gsensor watch --units g$", table("time_s x_g y_g z_g", 2), interrupt_s=1),
    Example(r"^kestrane-gsensor set OFSZ 0x40$", exits_zero),
]
HARDWARE_DOC = [
    Example(r"^sudo ", None, HARDWARE),
    Example(r"^i2cdetect ", None, HARDWARE),
    Example(r"--driver (ioport|i2c-dev:)", None, HARDWARE),
]


def blocks(path: Path, language: str) -> List[str]:
    """The lines of each ```language block, without their comments (and
    with their indentation, which Python needs)."""
    text = path.read_text(encoding="utf-8")
    commands = []
    for block in re.findall(r"^```" + language + r"\n(.*?)^```", text, re.S | re.M):
        for line in block.splitlines():
            command = re.split(r"\s+# ", line, maxsplit=1)[0].rstrip()
            if command.strip() and not command.lstrip().startswith("#"):
                commands.append(command)
    return commands


class Sandbox:
    """A folder of its own and a shared simulated sensor of its own in it."""

    def __init__(self, bin_dir: Path):
        self.folder = Path(tempfile.mkdtemp(prefix="kestrane-examples-"))
        runtime = self.folder / "run"
        runtime.mkdir(mode=0o700)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("KESTRANE_")}
        self.env.update(
            PATH=f"{bin_dir}:{self.env.get('PATH', '/usr/bin:/bin')}",
            XDG_RUNTIME_DIR=str(runtime),
            KESTRANE_PORT_DRIVER="sim",
            LD_LIBRARY_PATH=str(bin_dir.parent / "lib"),  # the build's library, for the Python example
        )

    def run(self, command: str, example: Example) -> Run:
        env = dict(self.env)
        if example.motion:
            # A motion's times count from the start of measurement: a sensor
            # of its own, not one that has measured since an earlier example.
            runtime = Path(tempfile.mkdtemp(dir=self.folder, prefix="run-"))
            env["XDG_RUNTIME_DIR"] = str(runtime)
            env["KESTRANE_SIM_MOTION"] = example.motion
        process = subprocess.Popen(
            # Ctrl-C reaches the program, not a shell that would die of it first.
            "exec " + command if example.interrupt_s else command,
            shell=True,
            cwd=self.folder,
            env=env,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            start_new_session=True,
        )
        try:
            if example.interrupt_s:
                try:
                    process.wait(timeout=example.interrupt_s)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGINT)
            out, err = process.communicate(timeout=LIMIT_S)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            out, err = process.communicate()
            err += f"\nstill running after {LIMIT_S} s, killed"
        return Run(process.returncode, out, err, self.folder)

    def remove(self) -> None:
        shutil.rmtree(self.folder, ignore_errors=True)


def run_commands(name: str, commands: List[str], examples: List[Example], sandbox: Sandbox) -> List[str]:
    wrong = []
    for command in commands:
        matched = [e for e in examples if re.search(e.pattern, command)]
        if not matched:
            wrong.append(f"{name}: no check for the example {command!r}; add one to {Path(__file__).name}")
            continue
        example = matched[0]
        example.seen = True
        if example.check is None:
            continue
        problem = example.check(sandbox.run(command, example))
        if problem:
            wrong.append(f"{name}: {command!r}: {problem}")
    wrong += [f"{name}: the check {e.pattern!r} matches no example any more" for e in examples if not e.seen]
    return wrong


def tool_doc_transcripts(sandbox: Sandbox) -> List[str]:
    """docs/tool.md's transcripts: each `$ command` run, its rows compared."""
    wrong = []
    text = (ROOT / "docs" / "tool.md").read_text(encoding="utf-8")
    for block in re.findall(r"^```\n(\$ .*?)^```", text, re.S | re.M):
        lines = block.splitlines()
        command = lines[0][2:]
        motion = re.match(r"KESTRANE_SIM_MOTION=(\S+) (.*)", command)
        example = Example("", exits_zero, motion=motion[1] if motion else "", interrupt_s=2 if motion else 0)
        run = sandbox.run(motion[2] if motion else command, example)
        printed = [line.split() for line in run.out.splitlines()]
        if motion:  # the events: each at its time, give or take a poll
            expected = [line.split() for line in lines[1:] if re.match(r"^ +[0-9.]+ ", line)]
            got = [row for row in printed if row and re.match(r"^[0-9.]+$", row[0])]
            same = len(got) == len(expected) and all(
                g[1:] == e[1:] and abs(float(g[0]) - float(e[0])) < 0.05 for g, e in zip(got, expected)
            )
            if not same:
                wrong.append(f"docs/tool.md: {command!r} printed {got}, the doc shows {expected}")
        else:  # measurements vary: the same rows, by their first words
            expected_heads = [line.split()[0] for line in lines[1:]]
            got_heads = [row[0] for row in printed if row]
            if run.code != 0 or got_heads != expected_heads:
                wrong.append(
                    f"docs/tool.md: {command!r} (exit {run.code}) rows {got_heads}, the doc {expected_heads}"
                )
    return wrong


def main() -> int:
    bin_dir, python = Path(sys.argv[1]).resolve(), str(Path(sys.argv[2]).absolute())
    wrong: List[str] = []
    runs: Dict[str, List[Example]] = {
        "README.md": README,
        "docs/simulator.md": SIMULATOR,
        "docs/hardware.md": HARDWARE_DOC,
    }
    for name, examples in runs.items():
        sandbox = Sandbox(bin_dir)
        try:
            wrong += run_commands(name, [c.strip() for c in blocks(ROOT / name, "sh")], examples, sandbox)
        finally:
            sandbox.remove()

    sandbox = Sandbox(bin_dir)
    try:
        snippet = "\n".join(blocks(ROOT / "README.md", "python"))
        sandbox.env["PYTHONDONTWRITEBYTECODE"] = "1"
        wrong += [
            f"README.md: the Python example: {problem}"
            for problem in [python_example(sandbox.run(f"{python} -c '{snippet}'", Example("", None)))]
            if problem
        ]
        wrong += tool_doc_transcripts(sandbox)
    finally:
        sandbox.remove()

    for line in wrong:
        print(line, file=sys.stderr)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
