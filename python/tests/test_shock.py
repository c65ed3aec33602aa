# SPDX-License-Identifier: MIT
"""Shocks from samples a program has: a known half-sine's figures and
spectra, a capture of the simulator's, and input that cannot be analysed."""
import math

import numpy as np
import pytest

from kestrane_gsensor import SPECTRUM_DTYPE, Gsensor, shock_spectrum, shock_summary

RATE_HZ = 800.0
STANDARD_GRAVITY = 9.80665


def half_sine(
    peak_g: float, length_s: float, axis: int, at_s: float = 0.2, window_s: float = 0.5
) -> np.ndarray:
    """Rows of x, y, z in g: 1 g on z, and the pulse on `axis`."""
    t = np.arange(int(window_s * RATE_HZ)) / RATE_HZ
    rows = np.zeros((len(t), 3))
    rows[:, 2] = 1
    inside = (t >= at_s) & (t <= at_s + length_s)
    rows[:, axis] += np.where(inside, peak_g * np.sin(math.pi * (t - at_s) / length_s), 0)
    return rows


@pytest.mark.parametrize(
    "peak_g, length_s, axis",
    [(10, 0.011, 2), (-6, 0.008, 0), (4, 0.02, 1)],
)
def test_a_half_sines_figures(peak_g, length_s, axis):
    summary = shock_summary(half_sine(peak_g, length_s, axis), RATE_HZ)
    assert summary.axis == "xyz"[axis]
    assert summary.peak_g == pytest.approx(peak_g, rel=0.02)
    assert summary.delta_v_m_s == pytest.approx(
        2 * abs(peak_g) * STANDARD_GRAVITY * length_s / math.pi, rel=0.03
    )
    assert summary.duration_ms == pytest.approx(
        length_s * 1e3 * (1 - 2 * math.asin(0.1) / math.pi), abs=1e3 / RATE_HZ
    )
    assert summary.half_sine_ms == pytest.approx(length_s * 1e3, rel=0.05)
    assert summary.drop_height_m is None and not summary.clipped


def test_the_spectra_of_a_half_sine():
    rows = half_sine(10, 0.011, 2)
    spectrum = shock_spectrum(rows, RATE_HZ)
    assert spectrum.dtype == SPECTRUM_DTYPE
    # 12 to the octave from 2 Hz, to a quarter of the rate.
    assert spectrum["frequency_hz"][0] == 2
    assert np.allclose(np.diff(np.log2(spectrum["frequency_hz"])), 1 / 12)
    assert spectrum["frequency_hz"][-1] <= RATE_HZ / 4
    # Low oscillators take the velocity change (less what damping takes), high ones the peak.
    delta_v = 2 * 10 * STANDARD_GRAVITY * 0.011 / math.pi
    assert spectrum["pvss_neg_m_s"][0] == pytest.approx(delta_v, rel=0.1)
    assert spectrum["srs_pos_g"].max() == pytest.approx(16, rel=0.05)  # the classic 1.6 times the peak
    # The strongest axis is the one asked for by default.
    assert np.array_equal(spectrum, shock_spectrum(rows, RATE_HZ, axis="z"))
    assert shock_spectrum(rows, RATE_HZ, axis="x")["srs_pos_g"].max() < 1e-9


def test_a_capture_of_the_simulators_drop(monkeypatch):
    monkeypatch.setenv("KESTRANE_SIM_MOTION", "rest,drop@0.2:0.3")
    with Gsensor() as sensor:
        samples = sensor.capture(800, seconds=1, range=16, full_resolution=True)
    summary = shock_summary(samples)
    assert summary.axis == "z" and summary.drop_height_m == pytest.approx(0.3, abs=0.01)
    assert summary.fall_ms == pytest.approx(247, abs=5)
    assert len(shock_spectrum(samples)) > 12 * 6


@pytest.mark.parametrize(
    "call, said",
    [
        (lambda: shock_summary(np.zeros((10, 2)), RATE_HZ), "shape"),
        (lambda: shock_summary(np.zeros((10, 3))), "rate_hz"),
        (lambda: shock_summary(np.zeros((2, 3)), RATE_HZ), "three"),
        (lambda: shock_spectrum(np.zeros((10, 3)), RATE_HZ, axis="w"), "axis"),
        (lambda: shock_spectrum(np.zeros((10, 3)), RATE_HZ, damping=1.5), "damping"),
    ],
)
def test_what_cannot_be_analysed_is_said(call, said):
    with pytest.raises(ValueError, match=said):
        call()
