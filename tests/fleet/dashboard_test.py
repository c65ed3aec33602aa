# SPDX-License-Identifier: MIT
"""The Grafana dashboard of docs/fleet/ against a real Prometheus (Debian's)
scraping the exporter every second with docs/fleet/'s rules, on the
simulated sensor tapped twice: the dashboard is one Grafana imports (its
data source an input, each panel placed once and fed by its queries), and
every query of it, the events' annotation and the host variable's
included, returns data. Skipped (exit 77) where Prometheus is not
installed: scripts/install-deps.sh --fleet."""
import json
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from fleet_servers import (  # noqa: E402
    FLEET_DOCS,
    grafana_filled,
    prometheus_missing,
    query_range,
    scraped,
    wait_for,
)

SKIPPED = 77
DASHBOARD = os.path.join(FLEET_DOCS, "kestrane-gsensor.dashboard.json")
# The taps come once Prometheus scrapes (it takes a few seconds to start), the last at 14 s.
MOTION = "rest,tap:x@10,tap:y@14"
RUN_S = 16


def queries(dashboard: dict) -> dict[str, str]:
    """Every PromQL the dashboard runs, by where it runs it."""
    found = {}
    for panel in dashboard["panels"]:
        for target in panel["targets"]:
            found[f"panel {panel['title']!r} {target['refId']}"] = target["expr"]
    for annotation in dashboard["annotations"]["list"]:
        if "expr" in annotation:
            found[f"annotation {annotation['name']!r}"] = annotation["expr"]
    return found


def check_importable(dashboard: dict) -> None:
    inputs = [i["name"] for i in dashboard["__inputs"] if i["pluginId"] == "prometheus"]
    assert inputs == ["DS_PROMETHEUS"], inputs
    ids = [panel["id"] for panel in dashboard["panels"]]
    assert len(ids) == len(set(ids)), f"panel ids twice: {ids}"
    taken: set[tuple[int, int]] = set()
    for panel in dashboard["panels"]:
        place = panel["gridPos"]
        assert place["x"] + place["w"] <= 24, panel["title"]
        cells = {
            (x, y)
            for x in range(place["x"], place["x"] + place["w"])
            for y in range(place["y"], place["y"] + place["h"])
        }
        assert not cells & taken, f"{panel['title']} overlaps another panel"
        taken |= cells
        assert panel["datasource"]["uid"] == "${DS_PROMETHEUS}", panel["title"]
        assert panel["targets"], panel["title"]
    host = [v for v in dashboard["templating"]["list"] if v["name"] == "instance"]
    assert host and host[0]["definition"].startswith("label_values("), host


def main() -> int:
    if prometheus_missing():
        return SKIPPED
    programs = sys.argv[1:3]
    with open(DASHBOARD) as source:
        dashboard = json.load(source)
    check_importable(dashboard)
    with tempfile.TemporaryDirectory() as folder:
        with scraped(programs, folder, MOTION, rules=True) as (server, target, started):
            time.sleep(max(0.0, started + RUN_S - time.time()))
            host = re.search(
                r"label_values\((\w+), (\w+)\)", dashboard["templating"]["list"][0]["definition"]
            )
            assert host
            # The host variable's own query: the series it takes its values from.
            everything = {
                "variable 'instance'": f'{host.group(1)}{{{host.group(2)}!=""}}',
                **queries(dashboard),
            }
            for where, promql in everything.items():
                # As Grafana fills one host in: a regex, whose dots match themselves too.
                promql = grafana_filled(promql, target)
                points = wait_for(where, lambda: query_range(server, promql, RUN_S, 1) or None, 20)
                print(f"{where}: {len(points)} points, the last {points[-1][1]:.4g}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
