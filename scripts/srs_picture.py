# SPDX-License-Identifier: MIT
"""Draws docs/srs.png: the shock response spectrum of a real recording of the
simulator, a 10 g, 11 ms half-sine on Z at 800 Hz as `kestrane-gsensor record
--on shock:3` keeps it, both signs, log-log, beside the spectrum of the
half-sine `kestrane-gsensor shock` finds it equivalent to (recorded the same
way), and where the spectrum stops being trustworthy (a tenth of the rate).

    /usr/bin/python3 scripts/srs_picture.py build/bin/kestrane-gsensor
"""
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

RATE_HZ = 800
PICTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs", "srs.png")


def recorded(tool: str, folder: str, motion: str) -> str:
    """The one event file a recording of `motion` on a private simulated sensor keeps."""
    os.makedirs(folder)
    env = dict(os.environ, KESTRANE_SIM_DEVICE="private", KESTRANE_SIM_MOTION=motion, KESTRANE_DAEMON="off")
    command = [tool, "record", "--rate", str(RATE_HZ), "--range", "16", "--on", "shock:3", "--seconds", "3"]
    subprocess.run(command + ["--dir", folder], env=env, check=True, capture_output=True)
    (name,) = [f for f in os.listdir(folder) if f.endswith(".csv")]
    return os.path.join(folder, name)


def shock(tool: str, *arguments: str) -> str:
    return subprocess.run([tool, *arguments], check=True, capture_output=True, text=True).stdout


def main(tool: str) -> int:
    if shutil.which("gnuplot") is None:
        print("srs_picture.py: gnuplot is not installed: sudo apt install gnuplot-nox", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as folder:
        event = recorded(tool, os.path.join(folder, "event"), "rest,halfsine:z@1:10:11")
        summary = json.loads(shock(tool, "--format", "json", "shock", event))
        equivalent = recorded(
            tool,
            os.path.join(folder, "equivalent"),
            f"rest,halfsine:z@1:{summary['half_sine_g']:.2f}:{summary['half_sine_ms']:.1f}",
        )
        spectra = []
        for path in (event, equivalent):
            rows = csv.DictReader(io.StringIO(shock(tool, "--format", "csv", "shock", "--srs", path)))
            data = os.path.join(folder, os.path.basename(os.path.dirname(path)) + ".dat")
            with open(data, "w") as out:
                for row in rows:
                    out.write(f"{row['frequency_hz']} {row['srs_pos_g']} {row['srs_neg_g']}\n")
            spectra.append(data)
        title = (
            f"Shock response spectrum, 5 % damping: a 10 g, 11 ms half-sine recorded at {RATE_HZ} Hz "
            f"(peak {summary['peak_g']:.2f} g, delta-V {summary['delta_v_m_s']:.3f} m/s)"
        )
        script = f"""
set terminal pngcairo size 960,520 font "DejaVu Sans,10"
set output "{os.path.abspath(PICTURE)}"
set title "{title}"
set logscale xy
set xrange [1.5:250]
set yrange [0.5:30]
set xlabel "natural frequency, Hz"
set ylabel "peak absolute acceleration, g"
set key top left opaque box
set grid xtics ytics mxtics mytics
set arrow from {RATE_HZ / 10}, graph 0 to {RATE_HZ / 10}, graph 1 nohead dt 2 lc "gray40"
set label "trustworthy to a tenth of the rate" right at {RATE_HZ / 10 * 0.95}, graph 0.06 tc "gray40"
plot "{spectra[0]}" using 1:2 with lines lw 2 title "recorded, positive", \\
  "{spectra[0]}" using 1:3 with lines lw 2 title "recorded, negative", \\
  "{spectra[1]}" using 1:2 with lines lw 1.5 dt 2 lc "black" \\
    title "equivalent half-sine: {summary['half_sine_g']:.2f} g, {summary['half_sine_ms']:.1f} ms, positive"
"""
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
    print(f"drew {os.path.abspath(PICTURE)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
