# SPDX-License-Identifier: MIT
"""What a fleet test or picture runs on loopback: the daemon on a private
simulated sensor with its metrics on a port the kernel picks, and Debian's
Prometheus scraping it every second."""
import os
import re
import socket
import subprocess


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return int(probe.getsockname()[1])


def start_daemon(daemon: str, folder: str, motion: str) -> tuple[subprocess.Popen[bytes], str]:
    """The daemon on `motion`, and the path of its log."""
    env = dict(
        os.environ, KESTRANE_SIM_DEVICE="private", KESTRANE_SIM_TIMING="bus", KESTRANE_SIM_MOTION=motion
    )
    log_path = os.path.join(folder, "daemon.log")
    with open(log_path, "w") as log:
        process = subprocess.Popen(
            [daemon, "--socket", os.path.join(folder, "s.sock"), "--metrics", "0"], env=env, stderr=log
        )
    return process, log_path


def endpoint(log_path: str) -> str | None:
    """The daemon's metrics address, once its log tells it."""
    with open(log_path) as log:
        match = re.search(r"http://(127\.0\.0\.1:\d+)/metrics", log.read())
    return match.group(1) if match else None


def start_prometheus(folder: str, target: str) -> tuple[subprocess.Popen[bytes], str]:
    """Prometheus scraping and evaluating `target` every second, and its URL."""
    config = os.path.join(folder, "prometheus.yml")
    with open(config, "w") as out:
        out.write(
            "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
            "scrape_configs:\n  - job_name: gsensor\n    static_configs:\n"
            f"      - targets: ['{target}']\n"
        )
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
