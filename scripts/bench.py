# SPDX-License-Identifier: MIT
"""Runs the benchmarks scripts/bench.sh built and writes docs/benchmarks.md
from what they measured, every figure of it: each table says which
benchmark and which settings made it. Ratios come first, since a program's
CPU moves with the machine and its ratio to the floor measured in the same
run does not.

Usage: bench.py [--only RUN ... | --written] [--page FILE]
  --only     runs just these (by name); the page is then written from them and
             the results of earlier runs kept in build-bench/results
  --written  runs none: the page from the results kept
"""
from __future__ import annotations

import argparse
import json
import os
import platform
import shlex
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Callable

ROOT = Path(__file__).resolve().parent.parent
BIN = "build-bench/bin"
RESULTS = ROOT / "build-bench" / "results"
SIM = {"KESTRANE_PORT_DRIVER": "sim", "KESTRANE_SIM_FAULT": "none", "KESTRANE_DAEMON": "off"}
# The spinning wait, so that `instant` timing measures software alone: the
# sleeping wait sleeps through each transaction's bus time whatever the timing.
SOFTWARE_ONLY = {"KESTRANE_SIM_TIMING": "instant", "KESTRANE_BUSY_WAIT": "1"}
REPEATED = ["--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"]
PYTHON = {"PYTHONPATH": "build-bench/python/unpacked", "LD_LIBRARY_PATH": "build-bench/lib"}


@dataclass
class Run:
    name: str
    command: list[str]
    env: dict[str, str] = field(default_factory=dict)

    def shown(self) -> str:
        """The command as a user would type it, settings first."""
        settings = " ".join(f"{key}={value}" for key, value in self.env.items())
        command = " ".join(shlex.quote(arg) for arg in self.command)
        return f"{settings} {command}".strip()


def bench(binary: str, *args: str) -> list[str]:
    return [f"{BIN}/{binary}", *args]


def wine(binary: str) -> list[str]:
    return ["bash", "scripts/wine-run.sh", f"build-win64/bin/{binary}.exe"]


RUNS = [
    Run("floor", bench("floor_bench"), {"KESTRANE_SIM_TIMING": "bus"}),
    Run(
        "library-bus",
        bench("library_bench", *REPEATED),
        {"KESTRANE_SIM_TIMING": "bus", "KESTRANE_SIM_DEVICE": "private"},
    ),
    Run(
        "library-private",
        bench("library_bench", *REPEATED),
        {**SOFTWARE_ONLY, "KESTRANE_SIM_DEVICE": "private"},
    ),
    Run(
        "library-shared",
        bench("library_bench", *REPEATED),
        {**SOFTWARE_ONLY, "KESTRANE_SIM_DEVICE": "shared:bench"},
    ),
    Run(
        "python-private",
        ["/usr/bin/python3", "bench/python_bench.py", "--json"],
        {**SOFTWARE_ONLY, "KESTRANE_SIM_DEVICE": "private", **PYTHON},
    ),
    Run(
        "python-shared",
        ["/usr/bin/python3", "bench/python_bench.py", "--json"],
        {**SOFTWARE_ONLY, "KESTRANE_SIM_DEVICE": "shared:bench", **PYTHON},
    ),
    Run(
        "daemon-read-bus",
        bench("daemon_bench", "--benchmark_filter=RegisterRead", *REPEATED),
        {"KESTRANE_SIM_TIMING": "bus", "KESTRANE_SIM_DEVICE": "private"},
    ),
    Run(
        "daemon-read-software",
        bench("daemon_bench", "--benchmark_filter=RegisterRead", *REPEATED),
        {**SOFTWARE_ONLY, "KESTRANE_SIM_DEVICE": "private"},
    ),
    Run(
        "daemon-clients",
        bench("daemon_bench", "--benchmark_filter=ClientsAt800Hz|PlainWriter|ExporterScrapes"),
        {"KESTRANE_SIM_DEVICE": "private"},
    ),
    Run(
        "daemon-read-capturing",
        bench("daemon_bench", "--benchmark_filter=ReadWhileCapturing"),
        {"KESTRANE_SIM_DEVICE": "private"},
    ),
    Run(
        "fleet-modbus",
        bench("daemon_bench", "--benchmark_filter=ModbusMasters"),
        {"KESTRANE_SIM_DEVICE": "private"},
    ),
    Run("wake", bench("wake_bench")),
    Run(
        "watch",
        bench("tool_bench", *REPEATED),
        {"KESTRANE_SIM_TIMING": "bus", "KESTRANE_SIM_DEVICE": "private"},
    ),
    Run("capture", bench("capture_bench")),
    Run(
        "utility",
        bench("utility_bench"),
        {"QT_QPA_PLATFORM": "offscreen", "KESTRANE_SIM_TIMING": "bus", "KESTRANE_SIM_DEVICE": "private"},
    ),
    Run("wine-library-private", wine("library_bench"), {**SOFTWARE_ONLY, "KESTRANE_SIM_DEVICE": "private"}),
    Run(
        "wine-library-shared", wine("library_bench"), {**SOFTWARE_ONLY, "KESTRANE_SIM_DEVICE": "shared:bench"}
    ),
    Run(
        "wine-smbus-mutex",
        wine("library_bench"),
        {**SOFTWARE_ONLY, "KESTRANE_SIM_DEVICE": "shared:bench", "KESTRANE_SMBUS_MUTEX": "on"},
    ),
    Run("wine-wake", wine("wake_bench")),
    Run(
        "wine-capture",
        ["bash", "scripts/wine-run.sh", f"{BIN}/capture_bench", "--benchmark_filter=BM_Capture/800Hz"],
        {"KESTRANE_BENCH_WINDOWS_TOOL": "build-win64/bin/kestrane-gsensor.exe"},
    ),
]
BY_NAME = {run.name: run for run in RUNS}


def execute(run: Run) -> Any:
    """Runs one benchmark; its results as JSON (Google Benchmark's, or the script's own)."""
    out = RESULTS / f"{run.name}.json"
    command = list(run.command)
    google = "python_bench.py" not in " ".join(command)
    if google:
        # A Windows program sees the file through Wine's Z: drive, which is /.
        windows = any(arg.endswith(".exe") for arg in command)
        path = f"Z:{out}" if windows else str(out)
        command += [f"--benchmark_out={path}", "--benchmark_out_format=json"]
    print(f"== {run.shown()}", file=sys.stderr, flush=True)
    env = {**os.environ, **SIM, **run.env}
    done = subprocess.run(
        command, cwd=ROOT, env=env, check=True, stdout=None if google else subprocess.PIPE, text=True
    )
    if not google:
        out.write_text(done.stdout)
    return json.loads(out.read_text())


class Results:
    """What each run measured, found by benchmark name and counter."""

    def __init__(self, found: dict[str, Any]) -> None:
        self.found = found

    def entry(self, run: str, name: str) -> dict[str, Any]:
        """The benchmark whose name starts with `name`: its mean where repeated."""
        benchmarks = self.found[run]["benchmarks"]
        for wanted in ("mean", None):
            for entry in benchmarks:
                if entry["name"].startswith(name) and entry.get("aggregate_name") == wanted:
                    return dict(entry)
        raise KeyError(f"{run}: no benchmark {name}")

    def value(self, run: str, name: str, counter: str) -> float:
        entry = self.entry(run, name)
        if counter == "time_ns":
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[entry["time_unit"]]
            return float(entry["real_time"]) * scale
        return float(entry[counter])

    def script(self, run: str, key: str) -> float:
        return float(self.found[run][key])

    def made_by(self, *runs: str) -> str:
        lines = "\n".join(f"    {BY_NAME[run].shown()}" for run in runs)
        common = " ".join(f"{key}={value}" for key, value in SIM.items())
        return f"Made by (`{common}` set for each):\n\n{lines}\n"


def table(header: list[str], rows: list[list[str]]) -> str:
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines) + "\n"


def pct(share: float) -> str:
    return f"{share:.2f} %"


def ratio(value: float) -> str:
    return f"{value:.2f}x"


def floor_section(r: Results) -> str:
    rows = []
    for label, name, goal in [
        ("`kestrane-gsensor capture --rate 400`", "BM_ToolCapture/400", "1.1x"),
        ("`kestrane-gsensor capture --rate 800`", "BM_ToolCapture/800", "1.1x"),
        ("Python `Gsensor.capture(800)` into NumPy", "BM_PythonCapture/800", "1.15x"),
    ]:
        rows.append(
            [
                label,
                ratio(r.value("floor", name, "x_floor")),
                goal,
                pct(r.value("floor", name, "cpu_percent")),
                pct(r.value("floor", name, "floor_cpu_percent")),
                f"{r.value('floor', name, 'lost'):.0f}",
            ]
        )
    live = "BM_LiveViewRunning/0"
    rows.append(
        [
            "Live View's feed at 400 Hz (its ticks; drawing apart)",
            ratio(r.value("utility", live, "feed_x_floor")),
            "1.2x",
            pct(r.value("utility", live, "ticks_cpu_percent")),
            pct(r.value("utility", live, "floor_cpu_percent")),
            f"{r.value('utility', live, 'samples_lost'):.0f}",
        ]
    )
    for clients in (1, 8, 32, 128):
        name = f"BM_ClientsAt800Hz/clients:{clients}/latency_ms:10/"
        rows.append(
            [
                f"`kestrane-gsensord`, {clients} client{'s' if clients > 1 else ''} at 800 Hz",
                ratio(r.value("daemon-clients", name, "x_floor")),
                "",
                pct(r.value("daemon-clients", name, "daemon_cpu_percent")),
                pct(r.value("daemon-clients", name, "floor_cpu_percent")),
                f"{r.value('daemon-clients', name, 'lost'):.0f}",
            ]
        )
    header = ["what", "x floor", "goal", "its CPU, share of one core on this machine", "the floor's", "lost"]
    python_to_tool = r.value("floor", "BM_PythonCapture/800", "cpu_percent") / r.value(
        "floor", "BM_ToolCapture/800", "cpu_percent"
    )
    return f"""## CPU against the floor

The floor is what a poller in user space must spend on a capture: `bench/floor.cpp` runs a bare
loop of the sleeps and wakes the capture needs at its rate (a wake on the tool's schedule of FIFO
reads, a sleep through each of the two status reads, one through the first byte of each sample's
block read and one through each of its five bytes after), each as long as its bus time, with the
finest timer slack, and nothing else. Each program runs beside it in the same benchmark, on the
`bus` simulation; its CPU is counted from its first output to its end. The simulated controller
and sensor run inside each program (the `sim` port driver), so every ratio holds their work too.

{table(header, rows)}
A Python capture costs {ratio(python_to_tool)} the tool's at 800 Hz (goal: at most 1.05x).

{r.made_by("floor", "utility", "daemon-clients")}"""


def daemon_section(r: Results) -> str:
    def per_client(run: str, fmt: str, counter: str) -> float:
        one = r.value(run, fmt.format(1), counter)
        many = r.value(run, fmt.format(128), counter)
        return (many - one) / 127

    def scrape(counter: str) -> float:
        return r.value("daemon-clients", "BM_ExporterScrapes", counter)

    def modbus(counter: str) -> float:
        return r.value("fleet-modbus", "BM_ModbusMasters", counter)

    daemon = per_client("daemon-clients", "BM_ClientsAt800Hz/clients:{}/latency_ms:10/", "daemon_cpu_percent")
    writer = per_client("daemon-clients", "BM_PlainWriter/readers:{}/", "writer_cpu_percent")
    rows = []
    for clients, latency in [(1, 10), (8, 10), (32, 10), (128, 10), (8, 20)]:
        name = f"BM_ClientsAt800Hz/clients:{clients}/latency_ms:{latency}/"
        rows.append(
            [
                str(clients),
                f"{latency} ms",
                f"{r.value('daemon-clients', name, 'p50_ms'):.2f} / "
                f"{r.value('daemon-clients', name, 'p99_ms'):.2f} ms",
                pct(r.value("daemon-clients", name, "daemon_cpu_percent")),
                f"{r.value('daemon-clients', name, 'fewest_samples'):.0f}",
                f"{r.value('daemon-clients', name, 'lost'):.0f}",
            ]
        )
    clients_header = [
        "clients",
        "latency asked",
        "batches' delay p50 / p99",
        "daemon CPU, share of one core",
        "samples per client, fewest",
        "lost",
    ]
    readers = [
        [str(n), pct(r.value("daemon-clients", f"BM_PlainWriter/readers:{n}/", "writer_cpu_percent"))]
        for n in (1, 8, 32, 128)
    ]

    def beside(captures: str, counter: str) -> float:
        return r.value("daemon-read-capturing", f"BM_ReadWhileCapturing/captures:{captures}/", counter)

    goal_us = beside("0", "p99_us") + beside("8", "block_read_us") + 200
    direct_bus = r.value("daemon-read-bus", "BM_RegisterReadDirect", "time_ns") / 1e3
    routed_bus = r.value("daemon-read-bus", "BM_RegisterReadThroughDaemon", "time_ns") / 1e3
    direct_sw = r.value("daemon-read-software", "BM_RegisterReadDirect", "time_ns") / 1e3
    routed_sw = r.value("daemon-read-software", "BM_RegisterReadThroughDaemon", "time_ns") / 1e3
    reads = [
        [
            "`bus`",
            f"{direct_bus:.1f} us",
            f"{routed_bus:.1f} us",
            f"{(routed_bus / direct_bus - 1) * 100:+.1f} %",
        ],
        [
            "`instant`, spinning wait (software alone)",
            f"{direct_sw:.2f} us",
            f"{routed_sw:.1f} us",
            "a round trip over the socket",
        ],
    ]
    return f"""## The daemon

Clients capturing at 800 Hz through `kestrane-gsensord` (each a hand-made client of the protocol in a
thread of the benchmark), for 10 s after a second to settle: the delay from the end of the drain that
brought a batch (`drained_monotonic_s` in its header) to its receipt, over every batch of every
client, and the daemon's CPU:

{table(clients_header, rows)}
Goals: p99 at most 2 ms with 128 clients, none lost.

What one more client costs the daemon, between 1 and 128 clients: {pct(daemon)} of a core, against
{pct(writer)} for a plain writer that sends a message of a batch's size at the daemon's batch rate
to each of as many readers on SOCK_SEQPACKET socket pairs and does nothing else: {ratio(daemon / writer)}
(goal: at most 1.2x).

{table(["readers", "plain writer's CPU"], readers)}
The exporter, a process of its own and a client of the daemon (capturing at 800 Hz, 16 g), scraped
one scrape after another on loopback, each on a connection of its own, for 10 s while eight clients
capture at 800 Hz: {scrape("p50_ms"):.2f} / {scrape("p99_ms"):.2f} ms a scrape (p50 / p99),
{scrape("scrapes_per_s"):.0f} scrapes a second, {scrape("lost"):.0f} samples lost (goals: p99 at most 2 ms,
at least 5000 a second, none lost). Served from the daemon's own loop, behind its drains, a scrape
took 16.2 ms at p99.

The Modbus server, a process of its own and a client of the daemon like the exporter, polled by 16
masters on loopback (libmodbus's), each on a connection of its own reading every float of the map
10 times a second for 60 s: {modbus("p50_ms"):.2f} / {modbus("p99_ms"):.2f} ms a read (p50 / p99),
{modbus("reads"):.0f} reads, {modbus("errors"):.0f} failed (goals: p99 at most 5 ms, none failed).

A register read through the daemon while eight clients capture at 800 Hz, one every 2 to 8 ms for
10 s: {beside("8", "p50_us"):.0f} / {beside("8", "p99_us"):.0f} us (p50 / p99), against
{beside("0", "p50_us"):.0f} / {beside("0", "p99_us"):.0f} us with no capture,
{beside("8", "failed"):.0f} failed, {beside("8", "lost"):.0f} samples lost (goal: p99 at most the idle
p99 plus one bus transaction, the drain's block read of {beside("8", "block_read_us"):.0f} us, plus 0.2 ms:
{goal_us:.0f} us). The daemon's bus work runs on a thread of its own, and its drain takes a sample a
call, so a read waits for at most one of them; run in the serving loop, a read waited behind whole
drains (the scrapes above: 16.2 ms at p99).

A register read, `G_Sensor_Read` of DEVID, one program, mean of three runs:

{table(["timing", "direct", "through the daemon", "difference"], reads)}
{r.made_by(
    "daemon-clients", "fleet-modbus", "daemon-read-capturing", "daemon-read-bus", "daemon-read-software"
)}"""


def calls_section(r: Results) -> str:
    calls = [
        ("`G_Sensor_Read`", "BM_G_Sensor_Read"),
        ("`G_Sensor_X_Axis`", "BM_G_Sensor_X_Axis"),
        ("`G_Sensor_XYZ_Axes` (ICH: one I2C block read)", "BM_G_Sensor_XYZ_Axes"),
    ]
    bus = [
        [
            label,
            ratio(r.value("library-bus", name, "x_bus_time")),
            f"{r.value('library-bus', name, 'time_ns') / 1e3:.1f} us",
        ]
        for label, name in calls
    ]
    watch = []
    for label, name in [
        ("ICH, one I2C block read a sample", "BM_WatchIntervalZero/500/1/0"),
        ("ICH, busy wait", "BM_WatchIntervalZero/500/1/1"),
        ("PIIX4, three word reads a sample", "BM_WatchIntervalZero/500/0/0"),
        ("PIIX4, busy wait", "BM_WatchIntervalZero/500/0/1"),
    ]:
        watch.append(
            [
                label,
                f"{r.value('watch', name, 'x_bus_limit') * 100:.1f} %",
                f"{r.value('watch', name, 'samples_per_s'):.0f}",
                f"{r.value('watch', name, 'cpu_us_per_sample'):.0f} us",
            ]
        )
    software = []
    for label, name in calls:
        software.append(
            [
                label,
                f"{r.value('library-private', name, 'time_ns'):.0f} ns",
                f"{r.value('library-shared', name, 'time_ns'):.0f} ns",
                f"{r.value('wine-library-private', name, 'time_ns'):.0f} / "
                f"{r.value('wine-library-shared', name, 'time_ns'):.0f} ns",
                f"{r.value('wine-smbus-mutex', name, 'time_ns') / 1e3:.1f} us",
            ]
        )
    software_header = [
        "call",
        "Linux, private",
        "Linux, shared",
        "Windows build under Wine, private / shared",
        "under Wine with the SMBus mutex",
    ]
    software_runs = [
        "library-private",
        "library-shared",
        "wine-library-private",
        "wine-library-shared",
        "wine-smbus-mutex",
        "python-private",
        "python-shared",
    ]
    python = [
        [label, f"{r.script('python-private', key):.0f} ns", f"{r.script('python-shared', key):.0f} ns"]
        for label, key in [
            ("bare ctypes `G_Sensor_Read`", "bare_ns"),
            ("`Gsensor.read(0x2D)`", "read_by_number_ns"),
            ('`Gsensor.read("POWER_CTL")`', "read_by_name_ns"),
        ]
    ]
    package = r.script("python-private", "read_by_name_ns") - r.script("python-private", "bare_ns")
    return f"""## Calls against their bus time

Each transaction's length is known from its bit count, so the library sleeps until shortly before
its end and polls only from there; each byte of a block read is waited for apart. How shortly is
learnt per thread from how late its recent sleeps woke. The calls below run with the benchmark
thread's own timer slack, Linux's default: the library sets 1 us for its sleeps during each call
and puts the caller's back. The ratio is the measured time per call to the modelled bus time of
the same transaction (goal: at most 1.02x):

{table(["call (`bus` timing)", "x bus time", "per call"], bus)}
`kestrane-gsensor watch --interval 0`, as fast as the bus goes (goal: at least 95 % of the bus limit):

{table(["controller", "share of the bus limit", "samples a second", "CPU a sample"], watch)}
{r.made_by("library-bus", "watch")}
## Software's own cost

With `instant` timing and the spinning wait the bus costs nothing, and what is left is the library's
and the driver's own work. The shared simulated sensor adds a lock, a check of its state and a copy
of it to each access; the global SMBus mutex of the hardware-monitoring tools
(`Global\\Access_SMBUS.HTP.Method`) is taken around each transaction on a real controller, and forced
here. The Windows build runs under Wine, where every clock read and every mutex is a call into
Wine's emulation of the Windows kernel:

{table(software_header, software)}
The Python package, fastest of five runs:

{table(["call", "private", "shared"], python)}
The package's own cost over a bare ctypes call is {package:.0f} ns a read (goal: under 5 us).

{r.made_by(*software_runs)}"""


def wake_section(r: Results) -> str:
    def row(run: str, label: str, sleep: int, slack: int) -> list[str]:
        name = f"BM_SleepLateness/{sleep}/{slack}/"
        return [
            label,
            f"{sleep} us",
            f"{r.value(run, name, 'median_late_us'):.0f} / {r.value(run, name, 'p99_late_us'):.0f} us",
            f"{r.value(run, name, 'cpu_us_per_sleep'):.1f} us",
        ]

    rows = [
        row("wake", "Linux, the thread's slack 50 us (the default)", 50, 0),
        row("wake", "Linux, the thread's slack 50 us (the default)", 300, 0),
        row("wake", "Linux, the thread's slack 1 us", 50, 1000),
        row("wake", "Linux, the thread's slack 1 us", 300, 1000),
        row("wine-wake", "Windows build under Wine", 50, 0),
        row("wine-wake", "Windows build under Wine", 300, 0),
    ]
    return f"""## The library's sleep

`bench/wake_bench` measures the sleep itself (`platform::SleepUntilUs`), 5000 times each. On Linux
it is an absolute `clock_nanosleep` at a timer slack of 1 us, which the library sets for the sleep
whatever the thread's own (the rows with the thread at 50 us and at 1 us should agree). On
Windows it is a high-resolution waitable timer; where that wakes later than a transaction lasts
(Wine), the library soon stops sleeping inside transactions and polls, trying one sleep again now
and then:

{table(["where", "sleep", "lateness, median / p99", "CPU a sleep"], rows)}
{r.made_by("wake", "wine-wake")}"""


CAPTURE_COLUMNS = [
    "capture",
    "samples",
    "lost, reported / in the data",
    "repeated",
    "FIFO at most",
    "CPU, share of one core",
]


def capture_section(r: Results) -> str:
    rows = []
    for run, label, name in [
        ("capture", "100 Hz", "BM_Capture/100Hz/"),
        ("capture", "100 Hz, busy wait", "BM_Capture/100Hz_busy_wait"),
        ("capture", "400 Hz", "BM_Capture/400Hz/"),
        ("capture", "400 Hz, busy wait", "BM_Capture/400Hz_busy_wait"),
        ("capture", "800 Hz", "BM_Capture/800Hz/"),
        ("capture", "800 Hz, busy wait", "BM_Capture/800Hz_busy_wait"),
        ("wine-capture", "800 Hz, the Windows build under Wine", "BM_Capture/800Hz/"),
        ("wine-capture", "800 Hz, the Windows build under Wine, busy wait", "BM_Capture/800Hz_busy_wait"),
        ("capture", "400 Hz, stopped (SIGSTOP) 50 ms once a second", "BM_Capture/400Hz_stopped_50ms"),
        ("capture", "400 Hz, stopped 60 ms once a second", "BM_Capture/400Hz_stopped_60ms"),
        ("capture", "400 Hz, stopped 100 ms once a second", "BM_Capture/400Hz_stopped_100ms"),
        ("capture", "400 Hz, stopped 120 ms once a second", "BM_Capture/400Hz_stopped_120ms"),
    ]:
        rows.append(
            [
                label,
                f"{r.value(run, name, 'samples'):.0f}",
                f"{r.value(run, name, 'lost_reported'):.0f} / " f"{r.value(run, name, 'lost_in_data'):.0f}",
                f"{r.value(run, name, 'repeated'):.0f}",
                f"{r.value(run, name, 'fifo_most'):.0f}",
                pct(r.value(run, name, "cpu_percent_of_one_core")),
            ]
        )
    return f"""## Captures, stopped and not

`bench/capture_bench` runs `kestrane-gsensor capture` on the `bus` simulation with the counter motion
(each sample's X is one above the last one the sensor made), compares the loss the tool reports with
the loss the data show, and takes the whole process's CPU from the kernel: half a minute for each
rate, a minute for each kind of stop. A stop longer than the FIFO's 33 samples last must lose
samples, each run of them told where it happened. The Windows build runs the same under Wine, whose
timer wakes a millisecond late: measured so when the library binds, it is never slept on inside a
transaction, so the wait polls there and costs what the busy wait does (the CPU is the Wine
process's alone):

{table(CAPTURE_COLUMNS, rows)}
{r.made_by("capture", "wine-capture")}"""


def utility_section(r: Results) -> str:
    live = "BM_LiveViewRunning/0"
    busy = "BM_LiveViewRunning/1"
    rows = [
        ["one Refresh (30 byte-data reads)", f"{r.value('utility', 'BM_Refresh', 'time_ns') / 1e6:.1f} ms"],
        [
            "dialog constructed to window shown",
            f"{r.value('utility', 'BM_StartupToShown', 'time_ns') / 1e6:.1f} ms",
        ],
        [
            "Live View: one redraw of 12 000 points into a 600-pixel plot",
            f"{r.value('utility', 'BM_LiveChartRedraw', 'time_ns') / 1e6:.2f} ms",
        ],
        ["Live View at 400 Hz: frames a second", f"{r.value('utility', live, 'frames_per_s'):.0f}"],
        [
            "Live View at 400 Hz: the whole process, share of one core",
            pct(r.value("utility", live, "cpu_percent_of_one_core")),
        ],
        ["... of which painting its widgets", pct(r.value("utility", live, "drawing_cpu_percent"))],
        ["... with the busy wait", pct(r.value("utility", busy, "cpu_percent_of_one_core"))],
    ]
    return f"""## The Utility

Qt, offscreen, `bus` timing. Targets: the Live View at least 30 frames a second within 15 % of one core.

{table(["what", "measured"], rows)}
{r.made_by("utility")}"""


SECTIONS: list[Callable[[Results], str]] = [
    floor_section,
    calls_section,
    daemon_section,
    wake_section,
    capture_section,
    utility_section,
]


def page(r: Results) -> str:
    cpu = platform.processor() or platform.machine()
    try:
        model = next(
            line.split(":", 1)[1].strip()
            for line in Path("/proc/cpuinfo").read_text().splitlines()
            if line.startswith("model name")
        )
    except (OSError, StopIteration):
        model = cpu
    return "\n".join(
        [
            f"""# Benchmarks

    bash scripts/bench.sh

builds the benchmarks in Release, runs every one of them and writes this page from what they
measured (`scripts/bench.py`). Absolute figures are this machine's: {model}, {os.cpu_count()} logical
CPUs, Linux {platform.release()}. The ratios are what holds from one machine to the next.
""",
            *[section(r) for section in SECTIONS],
        ]
    )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    chosen = parser.add_mutually_exclusive_group()
    chosen.add_argument("--only", nargs="+", choices=sorted(BY_NAME), default=None)
    chosen.add_argument("--written", action="store_true")
    parser.add_argument("--page", type=Path, default=ROOT / "docs" / "benchmarks.md")
    args = parser.parse_args()
    RESULTS.mkdir(parents=True, exist_ok=True)
    found: dict[str, Any] = {}
    for run in RUNS:
        if not args.written and (args.only is None or run.name in args.only):
            found[run.name] = execute(run)
        elif (RESULTS / f"{run.name}.json").exists():
            found[run.name] = json.loads((RESULTS / f"{run.name}.json").read_text())
        else:
            sys.exit(f"bench.py: no results of {run.name} yet: run it (drop --only)")
    args.page.write_text(page(Results(found)))
    print(f"bench.py: wrote {args.page}", file=sys.stderr)


if __name__ == "__main__":
    main()
