# SPDX-License-Identifier: MIT
"""What a fleet test or picture runs on loopback: the daemon on a private
simulated sensor, fleet programs beside it on ports the kernel picks, and
Debian's Prometheus scraping the exporter every second, or as docs/fleet/
configures it."""
import contextlib
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import urllib.parse
import urllib.request
from typing import Callable, Iterator, Optional, Sequence, TypeVar

FLEET_DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs", "fleet")
# Grafana's own variables, as it fills them for a 1 s scrape interval.
GRAFANA_VARIABLES = {"$__rate_interval": "4s", "$__interval": "1s"}
T = TypeVar("T")


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return int(probe.getsockname()[1])


def start_daemon(daemon: str, folder: str, motion: str) -> tuple[subprocess.Popen[bytes], str]:
    """The daemon on a private simulated sensor moving as `motion`, and its socket."""
    env = dict(
        os.environ, KESTRANE_SIM_DEVICE="private", KESTRANE_SIM_TIMING="bus", KESTRANE_SIM_MOTION=motion
    )
    socket_path = os.path.join(folder, "s.sock")
    with open(os.path.join(folder, "daemon.log"), "w") as log:
        owner = subprocess.Popen([daemon, "--socket", socket_path], env=env, stderr=log)
    wait_for("the daemon's socket", lambda: os.path.exists(socket_path) or None, 10)
    return owner, socket_path


def start_client(
    program: str, socket_path: str, folder: str, options: Sequence[str]
) -> tuple[subprocess.Popen[bytes], str]:
    """A fleet program subscribed to the daemon at `socket_path` with `options`,
    and the path of its log."""
    log_path = os.path.join(folder, os.path.basename(program) + ".log")
    with open(log_path, "w") as log:
        client = subprocess.Popen([program, "--daemon", socket_path, *options], stderr=log)
    return client, log_path


def start_exporter(
    programs: Sequence[str], folder: str, motion: str, options: Sequence[str] = ()
) -> tuple[list[subprocess.Popen[bytes]], str]:
    """The daemon (`programs`[0]) on `motion`, and the exporter (`programs`[1])
    subscribed to it with `options` after its own: both processes, the
    exporter first, and the path of the exporter's log."""
    daemon, exporter = programs
    owner, socket_path = start_daemon(daemon, folder, motion)
    client, log_path = start_client(exporter, socket_path, folder, ["--metrics", "0", *options])
    return [client, owner], log_path


def endpoint(log_path: str, pattern: str = r"http://(127\.0\.0\.1:\d+)/metrics") -> str | None:
    """The address a fleet program serves at, once its log tells it: by
    default, the exporter's metrics."""
    with open(log_path) as log:
        match = re.search(pattern, log.read())
    return match.group(1) if match else None


def start_prometheus(
    folder: str, target: str, documented: bool = False, rules: bool = False
) -> tuple[subprocess.Popen[bytes], str]:
    """Prometheus scraping and evaluating `target` every second (with
    docs/fleet/'s rules if `rules`), or as docs/fleet/prometheus.yml says (its
    interval, its alert rules) with `target` for the fleet's hosts; and its URL."""
    config = os.path.join(folder, "prometheus.yml")
    if documented or rules:
        shutil.copy(os.path.join(FLEET_DOCS, "kestrane-gsensor.rules.yml"), folder)
    if documented:
        with open(os.path.join(FLEET_DOCS, "prometheus.yml")) as source:
            text = re.sub(r"- targets: \[.*\]", f"- targets: ['{target}']", source.read())
    else:
        text = (
            "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
            + ("rule_files:\n  - kestrane-gsensor.rules.yml\n" if rules else "")
            + "scrape_configs:\n  - job_name: kestrane-gsensor\n    static_configs:\n"
            f"      - targets: ['{target}']\n"
        )
    with open(config, "w") as out:
        out.write(text)
    address = f"127.0.0.1:{free_port()}"
    process = subprocess.Popen(
        [
            "prometheus",
            f"--config.file={config}",
            f"--storage.tsdb.path={os.path.join(folder, 'data')}",
            f"--web.listen-address={address}",
        ],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    return process, f"http://{address}"


def wait_for(what: str, check: Callable[[], Optional[T]], seconds: float) -> T:
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = check()
        if value is not None:
            return value
        time.sleep(0.2)
    raise AssertionError(f"{what}: not within {seconds} s")


def query(server: str, promql: str) -> Optional[float]:
    """An instant query's one value; None when it has none (yet)."""
    run = subprocess.run(
        ["promtool", "query", "instant", "-o", "json", server, promql], capture_output=True, text=True
    )
    if run.returncode != 0:
        return None
    result = json.loads(run.stdout)
    return float(result[0]["value"][1]) if result else None


def query_series(
    server: str, promql: str, start: float, end: float, step_s: float
) -> list[tuple[dict[str, str], list[tuple[float, float]]]]:
    """Each series of a range query, its labels and its (time, value) points;
    none while Prometheus does not answer yet."""
    arguments = urllib.parse.urlencode({"query": promql, "start": start, "end": end, "step": step_s})
    try:
        with urllib.request.urlopen(f"{server}/api/v1/query_range?{arguments}", timeout=10) as reply:
            result = json.load(reply)["data"]["result"]
    except OSError:  # not up yet
        return []
    return [(series["metric"], [(float(t), float(v)) for t, v in series["values"]]) for series in result]


def query_range(server: str, promql: str, seconds: float, step_s: float) -> list[tuple[float, float]]:
    """The (time, value) points of one series over the last `seconds`; none
    while Prometheus does not answer yet."""
    now = time.time()
    series = query_series(server, promql, now - seconds, now, step_s)
    return series[0][1] if series else []


def grafana_filled(promql: str, instance: str) -> str:
    """A dashboard's query as Grafana sends it for one host, `instance`."""
    for name, value in {**GRAFANA_VARIABLES, "$instance": instance}.items():
        promql = promql.replace(name, value)
    return promql


def picture_tools_missing(script: str) -> bool:
    """Whether a picture cannot be drawn here, said on standard error."""
    for program, package in (("prometheus", "prometheus"), ("gnuplot", "gnuplot-nox")):
        if shutil.which(program) is None:
            print(f"{script}: {program} is not installed: sudo apt install {package}", file=sys.stderr)
            return True
    return False


@contextlib.contextmanager
def scraped(
    programs: Sequence[str], folder: str, motion: str, rules: bool = False
) -> Iterator[tuple[str, str, float]]:
    """The daemon and the exporter on `motion`, scraped every second by
    Prometheus (with docs/fleet/'s rules if `rules`): its URL, the exporter's
    address and when the daemon started; all stopped after."""
    processes, log_path = start_exporter(programs, folder, motion)
    start = time.time()
    prometheus = None
    try:
        target = wait_for("the exporter's endpoint", lambda: endpoint(log_path), 10)
        prometheus, server = start_prometheus(folder, target, rules=rules)
        yield server, target, start
    finally:
        stop(prometheus, *processes)


def prometheus_missing() -> bool:
    """Says so on standard error, for a test to skip."""
    if shutil.which("prometheus") is not None and shutil.which("promtool") is not None:
        return False
    print("Prometheus is not installed: scripts/install-deps.sh --fleet", file=sys.stderr)
    return True


def stop(*processes: Optional[subprocess.Popen[bytes]]) -> None:
    """Each that was started, ended and waited for."""
    for process in processes:
        if process is not None:
            process.terminate()
            process.wait(timeout=30)
