# SPDX-License-Identifier: MIT
"""docs/fleet/ as written, against a real Prometheus (Debian's): its 15 s
scrapes and evaluations, its alert rules, and the exporter with the
--metrics-window 15 the config asks for. Two taps (4 g) 30 s apart, each in
a window of its own with a quiet one between: both peaks reach Prometheus,
and GsensorShock fires after each. The scrape interval is the point, so this takes a minute and
a half of real time. Skipped (exit 77) where Prometheus is not installed:
scripts/install-deps.sh --fleet installs it."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from fleet_servers import (  # noqa: E402
    endpoint,
    prometheus_missing,
    query_range,
    start_exporter,
    start_prometheus,
    stop,
    wait_for,
)

SKIPPED = 77
WINDOW_S = 15
# In the exporter's first window and its third, from the start of measurement.
FIRST_S, SECOND_S = 4, 2 * WINDOW_S + 4
THRESHOLD = 19.6  # m/s^2, the rule's
# The second's window is whole at 45 s, and the scrape after it up to one interval later.
MOST_S = SECOND_S + 2 * WINDOW_S + 30


def rise_times(points: list[tuple[float, float]], threshold: float) -> list[float]:
    """When the series rose above `threshold`."""
    times, above = [], False
    for t, value in points:
        if value > threshold and not above:
            times.append(t)
        above = value > threshold
    return times


def main(programs: list[str]) -> int:
    if prometheus_missing():
        return SKIPPED
    with tempfile.TemporaryDirectory() as folder:
        motion = f"tap:x@{FIRST_S},tap:y@{SECOND_S}"
        processes, log_path = start_exporter(programs, folder, motion, ["--metrics-window", str(WINDOW_S)])
        prometheus = None
        try:
            target = wait_for("the exporter's endpoint", lambda: endpoint(log_path), 10)
            prometheus, server = start_prometheus(folder, target, documented=True)
            peak = "max by (instance) (kestrane_gsensor_acceleration_peak_meters_per_second_squared)"
            firing = 'count(ALERTS{alertname="GsensorShock", alertstate="firing"}) or vector(0)'

            def seen_twice() -> list[float] | None:
                times = rise_times(query_range(server, peak, MOST_S, 1), THRESHOLD)
                return times if len(times) >= 2 else None

            rises = wait_for("both taps' peaks", seen_twice, MOST_S)
            peaks = query_range(server, peak, MOST_S, 1)
            highest = max(v for _, v in peaks)
            print(f"{len(rises)} shocks scraped, the highest {highest:.1f} m/s^2")
            assert len(rises) == 2, peaks

            # The rule is evaluated every 15 s too, at its own phase: it fires
            # after the first tap's scrape, and fires (again, or still) after
            # the second's. Whether it resolved between them depends on the
            # phase, so only that is asked.
            def fired_for_each() -> bool | None:
                points = query_range(server, firing, MOST_S, 1)
                first = any(value > 0 and rises[0] <= t < rises[1] for t, value in points)
                second = any(value > 0 and t >= rises[1] for t, value in points)
                return True if first and second else None

            wait_for("GsensorShock firing for each", fired_for_each, 2 * WINDOW_S)
        finally:
            stop(prometheus, *processes)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:3]))
