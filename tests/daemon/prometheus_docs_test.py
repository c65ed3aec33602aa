# SPDX-License-Identifier: MIT
"""docs/fleet/ as written, against a real Prometheus (Debian's): its 15 s
scrapes and evaluations, its alert rules, and the daemon with the
--metrics-window 15 the config asks for. Two taps (4 g) 30 s apart, each in
a window of its own with a quiet one between: both peaks reach Prometheus,
and GsensorShock fires for each. The scrape interval is the point, so this takes a minute and
a half of real time. Skipped (exit 77) where Prometheus is not installed:
scripts/install-deps.sh --fleet installs it."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from fleet_servers import endpoint, query_range, start_daemon, start_prometheus, wait_for  # noqa: E402

SKIPPED = 77
WINDOW_S = 15
# In the daemon's first window and its third, from the start of measurement.
FIRST_S, SECOND_S = 4, 2 * WINDOW_S + 4
THRESHOLD = 19.6  # m/s^2, the rule's
# The second's window is whole at 45 s, and the scrape after it up to one interval later.
MOST_S = SECOND_S + 2 * WINDOW_S + 30


def rises(points: list[tuple[float, float]], threshold: float) -> int:
    """How many times the series rose above `threshold`."""
    count, above = 0, False
    for _, value in points:
        count += value > threshold and not above
        above = value > threshold
    return count


def main(daemon: str) -> int:
    if shutil.which("prometheus") is None or shutil.which("promtool") is None:
        print("Prometheus is not installed: scripts/install-deps.sh --fleet", file=sys.stderr)
        return SKIPPED
    with tempfile.TemporaryDirectory() as folder:
        motion = f"tap:x@{FIRST_S},tap:y@{SECOND_S}"
        daemon_process, log_path = start_daemon(daemon, folder, motion, ["--metrics-window", str(WINDOW_S)])
        prometheus = None
        try:
            target = wait_for("the daemon's endpoint", lambda: endpoint(log_path), 10)
            prometheus, server = start_prometheus(folder, target, documented=True)
            peak = "max by (instance) (kestrane_gsensor_acceleration_peak_meters_per_second_squared)"
            firing = 'count(ALERTS{alertname="GsensorShock", alertstate="firing"}) or vector(0)'

            def seen_twice(promql: str, threshold: float) -> bool | None:
                return True if rises(query_range(server, promql, MOST_S, 1), threshold) >= 2 else None

            wait_for("both taps' peaks", lambda: seen_twice(peak, THRESHOLD), MOST_S)
            peaks = query_range(server, peak, MOST_S, 1)
            print(f"highest peaks scraped: {sorted({round(v, 1) for _, v in peaks})[-2:]} m/s^2")
            assert rises(peaks, THRESHOLD) == 2, peaks
            # The rule is evaluated every 15 s too: it fires after each scrape that saw a shock.
            wait_for("GsensorShock firing for each", lambda: seen_twice(firing, 0.5), 2 * WINDOW_S)
        finally:
            if prometheus is not None:
                prometheus.terminate()
                prometheus.wait(timeout=30)
            daemon_process.terminate()
            daemon_process.wait(timeout=30)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
