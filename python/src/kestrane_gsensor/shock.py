# SPDX-License-Identifier: MIT
"""Shocks in the field's terms, from samples a program already has: the same
analysis as ``kestrane-gsensor shock`` (in the library, which touches no
sensor for it)::

    from kestrane_gsensor import Gsensor, shock_spectrum, shock_summary

    with Gsensor() as sensor:
        samples = sensor.capture(800, seconds=1, range=16, full_resolution=True)
    print(shock_summary(samples))                  # peak, delta-V, length, half-sine, drop
    spectrum = shock_spectrum(samples)              # frequency_hz, srs_pos_g, ... per oscillator
"""
from __future__ import annotations

import ctypes
import os
from dataclasses import dataclass
from typing import Any

import numpy as np

from ._library import Shock, SrsPoint, load
from .errors import check

#: The damping of the field's spectra.
DEFAULT_DAMPING = 0.05
#: One row of a spectrum: an oscillator's natural frequency, the most positive
#: and most negative (as a magnitude) absolute acceleration it reaches, and its
#: pseudo-velocity each way.
SPECTRUM_DTYPE = np.dtype(
    [
        (name, np.float64)
        for name in ("frequency_hz", "srs_pos_g", "srs_neg_g", "pvss_pos_m_s", "pvss_neg_m_s")
    ]
)
_AXES = "xyz"
_library: ctypes.CDLL | None = None


@dataclass(frozen=True)
class ShockSummary:
    """A shock's figures, on its strongest axis; `clipped` says they are a
    lower bound (the pulse reached the range's end)."""

    axis: str
    peak_g: float
    peak_s: float
    delta_v_m_s: float
    duration_ms: float
    half_sine_g: float
    half_sine_ms: float
    drop_height_m: float | None
    fall_ms: float | None
    clipped: bool


def _lib(path: str | os.PathLike[str] | None) -> ctypes.CDLL:
    global _library
    if path is not None:
        return load(path)
    if _library is None:
        _library = load()
    return _library


def _rows(samples: Any, rate_hz: float | None) -> tuple[np.ndarray[Any, np.dtype[np.float64]], float]:
    """Rows of x, y, z in g, and their rate: from a Capture (its counts, scale
    and measured rate), or from an array of shape (n, 3) in g with `rate_hz`."""
    fields = getattr(getattr(samples, "dtype", None), "names", None)
    if fields is not None and {"x", "y", "z"} <= set(fields):
        scale = float(getattr(samples, "g_per_count", 0.0))
        if scale <= 0:
            raise ValueError("a structured array of counts needs its g_per_count, as a Capture has")
        rows = np.stack([samples[axis] for axis in _AXES], axis=1).astype(np.float64) * scale
        rate_hz = rate_hz if rate_hz is not None else float(getattr(samples, "rate", 0.0))
    else:
        rows = np.asarray(samples, dtype=np.float64)
        if rows.ndim != 2 or rows.shape[1] != 3:
            raise ValueError(f"samples of shape {rows.shape}: give rows of x, y, z in g, shape (n, 3)")
    if rate_hz is None or not rate_hz > 0:
        raise ValueError("give the samples' rate_hz (a Capture carries its own)")
    if len(rows) < 3:
        raise ValueError(f"{len(rows)} samples: a shock needs at least three")
    return np.ascontiguousarray(rows), rate_hz


def _pointer(rows: np.ndarray[Any, np.dtype[np.float64]]) -> Any:
    return rows.ctypes.data_as(ctypes.POINTER(ctypes.c_double))


def shock_summary(
    samples: Any,
    rate_hz: float | None = None,
    *,
    range_g: float | None = None,
    library: str | os.PathLike[str] | None = None,
) -> ShockSummary:
    """The shock in `samples` (a Capture, or rows of x, y, z in g at
    `rate_hz`): each axis's baseline (its median) off, the pulse of the
    strongest, and a free fall that ended just before it. `range_g` (a
    Capture's own by default) tells a clipped pulse."""
    rows, rate = _rows(samples, rate_hz)
    scale = float(getattr(samples, "g_per_count", 0.0))
    if range_g is None:
        range_g = getattr(samples, "range_g", 0) or None  # a Capture knows its own
    # A sample at the range's end may stand for more.
    full_scale = float(range_g) - 2 * scale if range_g is not None else float("inf")
    shock = Shock()
    check(
        _lib(library).G_Sensor_Shock_Summary(
            _pointer(rows), len(rows), rate, full_scale, ctypes.byref(shock)
        ),
        "analysing the shock",
    )
    fell = shock.fall_s > 0
    return ShockSummary(
        axis=_AXES[shock.axis],
        peak_g=shock.peak_g,
        peak_s=shock.peak_s,
        delta_v_m_s=shock.delta_v_m_s,
        duration_ms=shock.duration_s * 1e3,
        half_sine_g=shock.half_sine_g,
        half_sine_ms=shock.half_sine_s * 1e3,
        drop_height_m=shock.drop_height_m if fell else None,
        fall_ms=shock.fall_s * 1e3 if fell else None,
        clipped=bool(shock.clipped),
    )


def shock_spectrum(
    samples: Any,
    rate_hz: float | None = None,
    *,
    axis: str | None = None,
    damping: float = DEFAULT_DAMPING,
    library: str | os.PathLike[str] | None = None,
) -> np.ndarray[Any, np.dtype[Any]]:
    """The shock response and pseudo-velocity spectra of `axis` ("x", "y",
    "z"; by default the strongest) of `samples`, its baseline off: a
    structured array of SPECTRUM_DTYPE, 12 oscillators to the octave from 2 Hz
    to a quarter of the rate, trustworthy to a tenth of it."""
    if axis is not None and axis not in _AXES:
        raise ValueError(f"axis {axis!r}: one of x, y, z")
    if not 0 < damping < 1:
        raise ValueError(f"damping {damping!r}: between 0 and 1 (0.05 is the field's)")
    rows, rate = _rows(samples, rate_hz)
    lib = _lib(library)
    chosen = _AXES.index(axis) if axis is not None else -1
    count = ctypes.c_uint32()
    check(
        lib.G_Sensor_Shock_Spectrum(
            _pointer(rows), len(rows), rate, chosen, damping, None, 0, ctypes.byref(count)
        ),
        "analysing the shock",
    )
    points = (SrsPoint * count.value)()
    check(
        lib.G_Sensor_Shock_Spectrum(
            _pointer(rows), len(rows), rate, chosen, damping, points, count.value, ctypes.byref(count)
        ),
        "analysing the shock",
    )
    return np.frombuffer(bytes(points), dtype=SPECTRUM_DTYPE).copy()
