# SPDX-License-Identifier: MIT
"""Loading Kestrane_Gsensor and declaring its exports for ctypes."""
from __future__ import annotations

import ctypes
import os
import sys
from ctypes import POINTER, c_int, c_int16, c_int32, c_uint8, c_uint32, c_uint64

#: Where the library is looked for when no path is given.
LIBRARY_VARIABLE = "KESTRANE_GSENSOR_LIBRARY"
#: The library as the system's loader finds it: by its SONAME on Linux.
LIBRARY_NAME = "Kestrane_Gsensor.dll" if sys.platform == "win32" else "libKestrane_Gsensor.so.1"


class Sample(ctypes.Structure):
    """One captured sample, as G_Sensor_Capture_Read stores it."""

    _fields_ = [("n", c_uint64), ("x", c_int16), ("y", c_int16), ("z", c_int16), ("unused", c_int16)]


class CaptureInfo(ctypes.Structure):
    """What a capture's samples are, as G_Sensor_Capture_Read_Batch stores it."""

    _fields_ = [
        ("rate_hz", ctypes.c_double),
        ("g_per_count", ctypes.c_double),
        ("lost", c_uint64),
        ("highest_fill", c_uint32),
        ("waiting", c_uint32),
    ]


class SampleClock(ctypes.Structure):
    """Where a capture's samples fall in time, as G_Sensor_Capture_Clock stores it."""

    _fields_ = [
        ("n", c_uint64),
        ("monotonic_s", ctypes.c_double),
        ("utc_s", ctypes.c_double),
        ("rate_hz", ctypes.c_double),
        ("nominal_rate_hz", ctypes.c_double),
    ]


class Route(ctypes.Structure):
    """How the process reaches the sensor, as Get_Sensor_Route stores it."""

    _fields_ = [
        ("through_daemon", c_int32),
        ("daemon_pid", c_int32),
        ("why", ctypes.c_char * 256),
        ("last_refusal", ctypes.c_char * 256),
    ]


class Shock(ctypes.Structure):
    """A shock in the field's terms, as G_Sensor_Shock_Summary stores it."""

    _fields_ = [
        ("axis", c_int32),
        ("clipped", c_int32),
        ("peak_g", ctypes.c_double),
        ("peak_s", ctypes.c_double),
        ("delta_v_m_s", ctypes.c_double),
        ("duration_s", ctypes.c_double),
        ("half_sine_g", ctypes.c_double),
        ("half_sine_s", ctypes.c_double),
        ("fall_s", ctypes.c_double),
        ("drop_height_m", ctypes.c_double),
    ]


class SrsPoint(ctypes.Structure):
    """One oscillator's responses, as G_Sensor_Shock_Spectrum stores them."""

    _fields_ = [
        ("frequency_hz", ctypes.c_double),
        ("srs_pos_g", ctypes.c_double),
        ("srs_neg_g", ctypes.c_double),
        ("pvss_pos_m_s", ctypes.c_double),
        ("pvss_neg_m_s", ctypes.c_double),
    ]


_Doubles = POINTER(ctypes.c_double)

#: Every export: (result type, argument types). One line each, as in the header.
EXPORTS: dict[str, tuple[type | None, tuple[type, ...]]] = {
    "Library_Initial": (c_int, ()),
    "Library_Release": (None, ()),
    "Get_DLL_Version": (c_int, (POINTER(c_int32), POINTER(c_int32))),
    "InitAccelerometer": (c_int, ()),
    "G_Sensor_Read": (c_int, (c_uint8, POINTER(c_uint8))),
    "G_Sensor_Write": (c_int, (c_uint8, c_uint8)),
    "G_Sensor_X_Axis": (c_int, (POINTER(c_int16),)),
    "G_Sensor_Y_Axis": (c_int, (POINTER(c_int16),)),
    "G_Sensor_Z_Axis": (c_int, (POINTER(c_int16),)),
    "G_Sensor_XYZ_Axes": (c_int, (POINTER(c_int16), POINTER(c_int16), POINTER(c_int16))),
    "Get_Host_Features": (c_int, (POINTER(c_uint32),)),
    "G_Sensor_Capture_Start": (c_int, (c_uint8, c_uint8, c_int)),
    "G_Sensor_Capture_Read": (c_int, (POINTER(Sample), c_uint32, POINTER(c_uint32))),
    "G_Sensor_Capture_Read_Batch": (
        c_int,
        (POINTER(Sample), c_uint32, POINTER(c_uint32), POINTER(CaptureInfo)),
    ),
    "G_Sensor_Capture_Clock": (c_int, (POINTER(SampleClock),)),
    "G_Sensor_Capture_Status": (c_int, (POINTER(c_uint64), POINTER(c_uint32))),
    "G_Sensor_Capture_Stop": (c_int, ()),
    "Get_Sensor_Route": (c_int, (POINTER(Route),)),
    "Get_Sensor_Route_State": (c_int, (POINTER(c_int32),)),
    "G_Sensor_Shock_Summary": (c_int, (_Doubles, c_uint32, ctypes.c_double, ctypes.c_double, POINTER(Shock))),
    "G_Sensor_Shock_Spectrum": (
        c_int,
        (
            _Doubles,
            c_uint32,
            ctypes.c_double,
            c_int32,
            ctypes.c_double,
            POINTER(SrsPoint),
            c_uint32,
            POINTER(c_uint32),
        ),
    ),
}


def load(path: str | os.PathLike[str] | None = None) -> ctypes.CDLL:
    """Loads the library from `path`, else from $KESTRANE_GSENSOR_LIBRARY, else
    by its name as the system finds it, and declares every export on it."""
    chosen = path if path is not None else os.environ.get(LIBRARY_VARIABLE) or LIBRARY_NAME
    try:
        library = ctypes.CDLL(os.fspath(chosen))
    except OSError as error:
        raise OSError(
            f"cannot load {os.fspath(chosen)}: {error}; install the library (libkestrane-gsensor1), "
            f"or give its path as Gsensor(library=...) or in {LIBRARY_VARIABLE}"
        ) from error
    for name, (result, arguments) in EXPORTS.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library
