# SPDX-License-Identifier: MIT
"""Draws docs/fleet/dashboard.png: the Grafana dashboard of docs/fleet/ as
its own queries fill it, each panel where the dashboard places it. A real
Prometheus (Debian's) scrapes the exporter every second, with the rules of
docs/fleet/, for a minute on the simulated sensor, which rests, is shaken
(2 g at 8 Hz for 1.5 s) and tapped (4 g for 5 ms); gnuplot draws what each
panel's queries return over it, the events' annotation as red lines.

    /usr/bin/python3 scripts/dashboard_picture.py \
        build/bin/kestrane-gsensord build/bin/kestrane-gsensor-exporter
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

from fleet_servers import FLEET_DOCS, grafana_filled, picture_tools_missing, query_series, scraped

RUN_S = 60
MOTION = "rest,shake@20:1500,tap:x@40"
PICTURE = os.path.join(FLEET_DOCS, "dashboard.png")
PIXELS_PER_COLUMN, PIXELS_PER_ROW = 64, 34


def legend(template: str, labels: dict[str, str]) -> str:
    """Grafana's legend format filled, less the one host's name."""
    text = re.sub(
        r"\{\{(\w+)\}\}", lambda m: labels.get(m.group(1), "") if m.group(1) != "instance" else "", template
    )
    return " ".join(text.split()).replace('"', "'") or "value"


def main(programs: list[str]) -> int:
    if picture_tools_missing("dashboard_picture.py"):
        return 1
    with open(os.path.join(FLEET_DOCS, "kestrane-gsensor.dashboard.json")) as source:
        dashboard = json.load(source)
    with tempfile.TemporaryDirectory() as folder:
        with scraped(programs, folder, MOTION, rules=True) as (server, target, start):
            time.sleep(RUN_S)
            end = time.time()
            drawn = []
            for panel in dashboard["panels"]:
                series = []
                for query in panel["targets"]:
                    for labels, points in query_series(
                        server, grafana_filled(query["expr"], target), start, end, 1
                    ):
                        series.append(
                            (legend(query["legendFormat"], labels), [(t - start, v) for t, v in points])
                        )
                drawn.append((panel, series))
            events = [
                t - start
                for annotation in dashboard["annotations"]["list"]
                if "expr" in annotation
                for _, points in query_series(
                    server, grafana_filled(annotation["expr"], target), start, end, 1
                )
                for t, _ in points
            ]

        rows = max(p["gridPos"]["y"] + p["gridPos"]["h"] for p, _ in drawn)
        width, height = 24 * PIXELS_PER_COLUMN, rows * PIXELS_PER_ROW + 40
        commands = [
            f'set terminal pngcairo size {width},{height} font "DejaVu Sans,9"',
            f'set output "{os.path.abspath(PICTURE)}"',
            "set multiplot",
            f"set xrange [0:{RUN_S}]",
            "set grid",
            "set key top left font ',8' samplen 1 spacing 0.9",
            "set lmargin 9",
        ]
        data = os.path.join(folder, "series.dat")
        with open(data, "w") as out:
            index = 0
            for panel, series in drawn:
                place = panel["gridPos"]
                bottom = 1 - (place["y"] + place["h"]) * PIXELS_PER_ROW / height
                commands += [
                    f"set origin {place['x'] / 24:.4f},{bottom:.4f}",
                    f"set size {place['w'] / 24:.4f},{place['h'] * PIXELS_PER_ROW / height:.4f}",
                    f'set title "{panel["title"]}"',
                    "unset arrow",
                ]
                for t in events:
                    commands.append(
                        f"set arrow from {t:.1f}, graph 0 to {t:.1f}, graph 1 nohead lc 'red' dt 3"
                    )
                plots = []
                for name, points in series:
                    out.write("".join(f"{t:.1f} {v:.6g}\n" for t, v in points) + "\n\n")
                    plots.append(f'"{data}" index {index} with steps lw 1.5 title "{name}"')
                    index += 1
                commands.append("plot " + ", ".join(plots) if plots else "plot NaN notitle")
        commands.append("unset multiplot")
        subprocess.run(["gnuplot"], input="\n".join(commands) + "\n", text=True, check=True)
    print(f"drew {os.path.abspath(PICTURE)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:3]))
