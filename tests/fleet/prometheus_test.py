# SPDX-License-Identifier: MIT
"""The exporter's metrics as a real Prometheus (Debian's) scrapes them every
second: the figures of 0.1 g at 37 Hz come back through PromQL, and
promtool finds nothing to say of the endpoint. Skipped (exit 77) where
Prometheus is not installed: scripts/install-deps.sh --fleet installs it."""
import math
import os
import subprocess
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from fleet_servers import (  # noqa: E402
    endpoint,
    prometheus_missing,
    query,
    start_exporter,
    start_prometheus,
    stop,
    wait_for,
)

SKIPPED = 77
AMPLITUDE = 0.1 * 9.80665  # m/s^2
FREQUENCY_HZ = 37


def main(programs: list[str]) -> int:
    if prometheus_missing():
        return SKIPPED
    with tempfile.TemporaryDirectory() as folder:
        processes, log_path = start_exporter(programs, folder, f"sine:{FREQUENCY_HZ}:0.1")
        prometheus = None
        try:
            target = wait_for("the exporter's endpoint", lambda: endpoint(log_path), 10)
            body = urllib.request.urlopen(f"http://{target}/metrics", timeout=5).read()
            lint = subprocess.run(["promtool", "check", "metrics"], input=body, capture_output=True)
            assert lint.returncode == 0 and not lint.stdout and not lint.stderr, (lint.stdout, lint.stderr)

            prometheus, server = start_prometheus(folder, target)
            expected = {
                "kestrane_gsensor_acceleration_rms_meters_per_second_squared": (
                    AMPLITUDE / math.sqrt(2),
                    0.02,
                ),
                "kestrane_gsensor_acceleration_peak_meters_per_second_squared": (AMPLITUDE, 0.03),
                "kestrane_gsensor_acceleration_crest_factor": (math.sqrt(2), 0.03),
                "kestrane_gsensor_velocity_rms_meters_per_second": (
                    AMPLITUDE / math.sqrt(2) / (2 * math.pi * FREQUENCY_HZ),
                    0.05,
                ),
            }
            for name, (value, tolerance) in expected.items():
                got = wait_for(name, lambda: query(server, f'{name}{{axis="x"}}'), 30)
                print(f"{name}: {got:.5g} (expected {value:.5g} within {tolerance:.0%})")
                assert abs(got - value) <= tolerance * value, (name, got, value)

            # The counters give the same RMS over any range, whatever the scrape interval.
            def over(metric: str) -> str:
                return f'({metric}{{axis="x"}} - {metric}{{axis="x"}} offset 3s)'

            n = "(kestrane_gsensor_samples_total - kestrane_gsensor_samples_total offset 3s)"
            s = over("kestrane_gsensor_acceleration_sum_meters_per_second_squared")
            q = over("kestrane_gsensor_acceleration_square_sum_total")
            rms = wait_for(
                "the RMS from the counters",
                lambda: query(server, f"sqrt({q} / ignoring(axis) {n} - ({s} / ignoring(axis) {n})^2)"),
                30,
            )
            print(f"RMS from the counters over 3 s: {rms:.5g}")
            assert abs(rms - AMPLITUDE / math.sqrt(2)) <= 0.02 * AMPLITUDE / math.sqrt(2), rms
        finally:
            stop(prometheus, *processes)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:3]))
