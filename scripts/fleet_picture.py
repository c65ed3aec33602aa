# SPDX-License-Identifier: MIT
"""Draws docs/fleet/shock.png: a real Prometheus (Debian's) scrapes the
exporter every second for a minute on the simulated sensor, which rests, is
shaken (2 g at 8 Hz for 1.5 s) and tapped (4 g for 5 ms); the picture is
what `promtool query range` returns for the peak and RMS acceleration,
drawn by gnuplot, with the shock alert's threshold.

    /usr/bin/python3 scripts/fleet_picture.py build/bin/kestrane-gsensord build/bin/kestrane-gsensor-exporter
"""
import os
import subprocess
import sys
import tempfile
import time

from fleet_servers import picture_tools_missing, query_series, scraped

RUN_S = 60
MOTION = "rest,shake@20:1500,tap:x@40"
SHOCK_M_S2 = 2 * 9.80665  # the alert rule's threshold: 2 g from the mean
TITLE = (
    "kestrane-gsensor-exporter scraped by Prometheus every second: a shake (2 g at 8 Hz, 1.5 s), "
    "then a tap (4 g on X)"
)
PICTURE = os.path.join(os.path.dirname(__file__), "..", "docs", "fleet", "shock.png")


def per_axis(server: str, promql: str, start: float, end: float) -> dict[str, list[tuple[float, float]]]:
    return {
        labels.get("axis", ""): [(t - start, v) for t, v in points]
        for labels, points in query_series(server, promql, start, end, 1)
    }


def main(programs: list[str]) -> int:
    # Said before the minute's run, not after it.
    if picture_tools_missing("fleet_picture.py"):
        return 1
    with tempfile.TemporaryDirectory() as folder:
        with scraped(programs, folder, MOTION) as (server, _, start):
            time.sleep(RUN_S)
            end = time.time()
            peak = per_axis(
                server, "kestrane_gsensor_acceleration_peak_meters_per_second_squared", start, end
            )
            rms = per_axis(server, "kestrane_gsensor_acceleration_rms_meters_per_second_squared", start, end)

        data = os.path.join(folder, "series.dat")
        with open(data, "w") as out:
            for series in (peak, rms):
                for axis in "xyz":
                    out.write(f"# {axis}\n" + "".join(f"{t:.1f} {v:.5g}\n" for t, v in series[axis]) + "\n\n")
        script = f"""
set terminal pngcairo size 960,420 font "DejaVu Sans,10"
set output "{os.path.abspath(PICTURE)}"
set title "{TITLE}"
set xlabel "seconds since the daemon started"
set ylabel "m/s^2, per 1 s window"
set key top left opaque box
set grid
set xrange [0:{RUN_S}]
plot {SHOCK_M_S2} with lines dt 2 lc "red" title "shock alert: 2 g from the mean", \\
  "{data}" index 0 with steps lw 2 title "peak, x", \\
  "{data}" index 1 with steps lw 2 title "peak, y", \\
  "{data}" index 2 with steps lw 2 title "peak, z", \\
  "{data}" index 3 with steps lw 1.5 dt 2 title "RMS, x", \\
  "{data}" index 4 with steps lw 1.5 dt 2 title "RMS, y", \\
  "{data}" index 5 with steps lw 1.5 dt 2 title "RMS, z"
"""
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
    print(f"drew {os.path.abspath(PICTURE)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:3]))
