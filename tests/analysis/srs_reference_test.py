# SPDX-License-Identifier: MIT
"""The shock response spectrum `kestrane-gsensor shock --srs` prints, against
an independent one: ISO 18431-4's ramp-invariant filter of the absolute
acceleration, written here with SciPy's lfilter, run on the same samples of
an event file; and its pseudo-velocity spectrum against the oscillator's
relative displacement made discrete by SciPy itself (a first-order hold, the
same ramp invariance) and run by its dlsim. They must agree within 0.1 % at
every frequency, for pulses of both signs and a ring-down, at two dampings.

Usage: srs_reference_test.py TOOL
"""
from __future__ import annotations

import csv
import io
import math
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

try:
    from scipy import signal
except ImportError:
    print("skipped: no SciPy (Debian's python3-scipy; scripts/install-deps.sh installs it)")
    sys.exit(77)

STANDARD_GRAVITY = 9.80665
RATE_HZ = 800.0
G_PER_COUNT = 1 / 256  # full resolution: 3.9 mg a count at every range
RANGE_G = 16
POINTS_PER_OCTAVE = 12
LOWEST_HZ = 2.0
TOLERANCE = 1e-3
# The tool prints the spectrum to four decimals of a g.
PRINTED_G = 1e-4
# ... and the pseudo-velocity to five decimals of a m/s.
PRINTED_M_S = 1e-5


def half_sine(peak_g: float, duration_s: float, at_s: float, t: np.ndarray) -> np.ndarray:
    inside = (t >= at_s) & (t < at_s + duration_s)
    return np.where(inside, peak_g * np.sin(math.pi * (t - at_s) / duration_s), 0.0)


def ring_down(peak_g: float, hz: float, at_s: float, t: np.ndarray) -> np.ndarray:
    after = t >= at_s
    return np.where(after, peak_g * np.exp(-(t - at_s) * 30) * np.sin(2 * math.pi * hz * (t - at_s)), 0.0)


def event_file(folder: Path, name: str, counts: np.ndarray) -> Path:
    """An event file as the recorder writes it: its header, columns and rows."""
    path = folder / f"{name}.csv"
    lines = [
        f"# kestrane-gsensor record: {RATE_HZ:g} Hz (the part's clock: {RATE_HZ:.3f} Hz), +-{RANGE_G} g, "
        f"full resolution, {G_PER_COUNT:.9g} g per count",
        "# first sample: n 0, 2027-01-01T00:00:00.000000Z",
        "n,t,utc,x,y,z",
    ]
    for n, (x, y, z) in enumerate(counts):
        lines.append(f"{n},{n / RATE_HZ:.6f},2027-01-01T00:00:00.000000Z,{x},{y},{z}")
    path.write_text("\n".join(lines) + "\n")
    return path


def reference_srs(g: np.ndarray, frequency_hz: float, damping: float) -> tuple[float, float]:
    """Maximax positive and negative response of the absolute acceleration.

    The filter (Smallwood's ramp invariant, ISO 18431-4) runs over the samples
    and one period of free response after them; each extreme is taken at the
    vertex of the parabola through it and its neighbours, as a response
    swings between samples."""
    omega = 2 * math.pi * frequency_hz
    step = 1 / RATE_HZ
    a = damping * omega * step
    b = omega * math.sqrt(1 - damping**2) * step
    e = math.exp(-a)
    numerator = [
        1 - e * math.sin(b) / b,
        2 * e * (math.sin(b) / b - math.cos(b)),
        e**2 - e * math.sin(b) / b,
    ]
    denominator = [1, -2 * e * math.cos(b), e**2]
    padded = np.concatenate([g, np.zeros(math.ceil(RATE_HZ / frequency_hz) + 2)])
    return extremes(signal.lfilter(numerator, denominator, padded))


def extremes(y: np.ndarray) -> tuple[float, float]:
    """The most positive and (as a magnitude) most negative of a sampled
    response, each at the vertex of the parabola through it and its
    neighbours where that lies further out."""
    peaks = [max(y.max(), 0.0), max(-y.min(), 0.0)]
    inner = np.arange(1, len(y) - 1)
    before, middle, after = y[inner - 1], y[inner], y[inner + 1]
    curve = (before + after) / 2 - middle
    with np.errstate(divide="ignore", invalid="ignore"):
        vertex = np.where(curve != 0, middle - ((after - before) / 2) ** 2 / (4 * curve), middle)
    maxima = (middle >= before) & (middle >= after)
    minima = (middle <= before) & (middle <= after)
    if maxima.any():
        peaks[0] = max(peaks[0], vertex[maxima].max())
    if minima.any():
        peaks[1] = max(peaks[1], -vertex[minima].min())
    return peaks[0], peaks[1]


def reference_pvss(g: np.ndarray, frequency_hz: float, damping: float) -> tuple[float, float]:
    """Maximax positive and negative pseudo-velocity, w times the relative
    displacement z of z'' + 2 zeta w z' + w^2 z = -a, in m/s."""
    omega = 2 * math.pi * frequency_hz
    a = np.array([[0.0, 1.0], [-(omega**2), -2 * damping * omega]])
    b = np.array([[0.0], [-1.0]])
    c = np.array([[1.0, 0.0]])
    d = np.array([[0.0]])
    discrete = signal.cont2discrete((a, b, c, d), 1 / RATE_HZ, method="foh")
    padded = np.concatenate([g, np.zeros(math.ceil(RATE_HZ / frequency_hz) + 2)]) * STANDARD_GRAVITY
    _, z, _ = signal.dlsim(discrete, padded)
    positive, negative = extremes(omega * z[:, 0])
    return positive, negative


def tool_srs(tool: str, path: Path, damping: float, axis: str) -> list[dict[str, float]]:
    done = subprocess.run(
        [tool, "--format", "csv", "shock", str(path), "--srs", "--axis", axis, "--damping", str(damping)],
        capture_output=True,
        text=True,
        timeout=60,
        env={**os.environ, "KESTRANE_DAEMON": "off"},
    )
    if done.returncode != 0:
        sys.exit(f"the tool failed ({done.returncode}): {done.stderr}")
    return [
        {key: float(value) for key, value in row.items()} for row in csv.DictReader(io.StringIO(done.stdout))
    ]


def main() -> None:
    tool = sys.argv[1]
    t = np.arange(int(0.5 * RATE_HZ)) / RATE_HZ
    rest = np.zeros_like(t)
    cases = {
        # name: the axis analysed, and the three axes in g
        "a 10 g, 11 ms half-sine on z, over gravity": ("z", rest, rest, 1 + half_sine(10, 0.011, 0.2, t)),
        "a -5 g, 6 ms half-sine on x": ("x", half_sine(-5, 0.006, 0.25, t), rest, 1 + rest),
        "a ring-down at 60 Hz on y": ("y", rest, ring_down(3, 60, 0.1, t), 1 + rest),
    }
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for index, (name, (axis, *axes)) in enumerate(cases.items()):
            counts = np.round(np.stack(axes, axis=1) / G_PER_COUNT).astype(int)
            path = event_file(Path(folder), f"event-{index}", counts)
            g = counts[:, "xyz".index(axis)] * G_PER_COUNT
            g = g - np.median(g)  # the baseline the tool takes off: the window's median
            for damping in (0.05, 0.02):
                rows = tool_srs(tool, path, damping, axis)
                expected = [LOWEST_HZ * 2 ** (k / POINTS_PER_OCTAVE) for k in range(len(rows))]
                for row, frequency in zip(rows, expected):
                    if abs(row["frequency_hz"] - frequency) > 1e-3:
                        failures.append(f"{name}: a row at {row['frequency_hz']} Hz, not {frequency:.3f}")
                        continue
                    positive, negative = reference_srs(g, frequency, damping)
                    pv_positive, pv_negative = reference_pvss(g, frequency, damping)
                    for printed, wanted, what, printed_to in (
                        (row["srs_pos_g"], positive, "SRS +", PRINTED_G),
                        (row["srs_neg_g"], negative, "SRS -", PRINTED_G),
                        (row["pvss_pos_m_s"], pv_positive, "PVSS +", PRINTED_M_S),
                        (row["pvss_neg_m_s"], pv_negative, "PVSS -", PRINTED_M_S),
                    ):
                        if abs(printed - wanted) > max(TOLERANCE * abs(wanted), printed_to):
                            failures.append(
                                f"{name}, damping {damping}, {frequency:.3f} Hz, {what}: "
                                f"the tool {printed:.5f}, the reference {wanted:.5f}"
                            )
                if len(rows) < POINTS_PER_OCTAVE * 5:
                    failures.append(f"{name}: only {len(rows)} rows")
    for failure in failures[:20]:
        print(failure)
    if failures:
        sys.exit(f"{len(failures)} points differ by more than {TOLERANCE * 100:g} %")
    print(
        f"{len(cases)} events at 2 dampings: every point of both spectra within {TOLERANCE * 100:g} % "
        "of the reference"
    )


if __name__ == "__main__":
    main()
