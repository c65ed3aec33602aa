# SPDX-License-Identifier: MIT
"""The sensor: registers by name or number, acceleration, settings, capture."""
from __future__ import annotations

import ctypes
import math
import os
import time
from dataclasses import dataclass
from typing import Any, Union

import numpy as np

from . import _registers as r
from ._library import CaptureInfo, Sample, SampleClock, load
from ._results import HOST_I2C_BLOCK_READ
from .errors import Refused, check

Register = Union[int, str]

#: The dtype of a capture: sample index, time in seconds from the first
#: sample, and the raw counts of X, Y and Z.
CAPTURE_DTYPE = np.dtype([("n", "u8"), ("t", "f8"), ("x", "i2"), ("y", "i2"), ("z", "i2")])

_BATCH = 256  # samples moved per read of the capture engine
_POLLS_PER_FIFO = 8  # reads while the FIFO fills once: room to spare for a stall
_LONGEST_POLL_S = 0.1  # at the slowest rates, so that a short capture ends on time
_FASTEST_PART = 1.15  # a part's clock runs at most this much over its nominal rate

# Register names in every spelling people use: the table's ("DATAX0"), with
# underscores ("DATA_X0") and without ("THRESHTAP"), in any case.
_NAMES = {}
for _address, _name, _access in r.REGISTER_TABLE:
    _NAMES[_name.upper()] = _address
    _NAMES[_name.upper().replace("_", "")] = _address
_NAMES.update(
    {
        "DATA_" + axis + half: r.REG_DATA_X0 + 2 * i + int(half)
        for i, axis in enumerate("XYZ")
        for half in "01"
    }
)


def register_address(register: Register) -> int:
    """The address of a register given by number (0 to 255) or by name."""
    if isinstance(register, str):
        try:
            return _NAMES[register.strip().upper()]
        except KeyError:
            raise ValueError(f"unknown register {register!r}") from None
    if isinstance(register, bool) or not isinstance(register, int):
        raise TypeError(f"a register is a number or a name, not {type(register).__name__}")
    if not 0 <= register <= 0xFF:
        raise ValueError(f"register {register} out of range (0 to 255)")
    return register


def output_rate_hz(code: int) -> float:
    """The output rate of BW_RATE's rate code `code`."""
    return r.RATE_CODE_UNIT_HZ * (1 << (code & r.BW_RATE_RATE_MASK))


def counts_per_g(data_format: int) -> float:
    """Counts per g of the right-justified output for a DATA_FORMAT value."""
    if data_format & r.DATA_FORMAT_FULL_RES:
        return r.FULL_RES_COUNTS_PER_G
    return r.FULL_RES_COUNTS_PER_G / (1 << (data_format & r.DATA_FORMAT_RANGE_MASK))


def _range_g(data_format: int) -> int:
    return 2 << (data_format & r.DATA_FORMAT_RANGE_MASK)


_RANGES = tuple(_range_g(code) for code in range(r.DATA_FORMAT_RANGE_MASK + 1))
_ACCESS = {address: (name, access) for address, name, access in r.REGISTER_TABLE}


def _refusal(result: int, address: int, writing: bool) -> str:
    """Why the library refused a register, as the tool says it."""
    if result != Refused.code:
        return ""
    if r.REG_RESERVED_FIRST <= address <= r.REG_RESERVED_LAST:
        return f"reserved address ({r.REG_RESERVED_FIRST} to {r.REG_RESERVED_LAST} must not be accessed)"
    name, access = _ACCESS.get(address, ("", ""))
    return f"{name} is a read-only register" if writing and access == "READ_ONLY" else ""


_RATES = tuple(output_rate_hz(code) for code in range(r.BW_RATE_RATE_MASK + 1))


def _rate_code(hz: float) -> int:
    # The rates lie a factor of two apart: the datasheet's rounded figures
    # (0.10 Hz for 0.098 Hz) name them unambiguously.
    for code, rate in enumerate(_RATES):
        if math.isclose(hz, rate, rel_tol=0.05):
            return code
    raise ValueError(f"{hz} Hz is not one of the sensor's rates: {', '.join(f'{x:g}' for x in _RATES)}")


@dataclass(frozen=True)
class Features:
    """What the SMBus controller can do."""

    i2c_block_read: bool
    """The I2C block read (ICH5 and later): coherent X/Y/Z and capture."""


class Capture(np.ndarray[Any, np.dtype[Any]]):
    """Captured samples: a structured array of CAPTURE_DTYPE, with `lost`
    (samples the sensor made that could not be saved), `rate` (Hz: the part's
    own, as measured against the host's clock; its t follows it),
    `nominal_rate` (the rate asked for), `start_utc` (sample 0's time in
    seconds since 1970 UTC), `g_per_count` (x, y and z times it are in g) and
    `range_g` (the range it was captured at)."""

    lost: int = 0
    rate: float = 0.0
    nominal_rate: float = 0.0
    start_utc: float = 0.0
    g_per_count: float = 0.0
    range_g: int = 0

    def __array_finalize__(self, parent: object) -> None:
        self.lost = getattr(parent, "lost", 0)
        self.rate = getattr(parent, "rate", 0.0)
        self.nominal_rate = getattr(parent, "nominal_rate", 0.0)
        self.start_utc = getattr(parent, "start_utc", 0.0)
        self.g_per_count = getattr(parent, "g_per_count", 0.0)
        self.range_g = getattr(parent, "range_g", 0)


class Gsensor:
    """The accelerometer behind the SMBus controller, through Kestrane_Gsensor.

    Use it as a context manager: it binds the port driver on entry (and by
    default sets the sensor measuring, as InitAccelerometer does) and releases
    it on exit::

        with Gsensor() as sensor:
            print(sensor.acceleration)

    `library` is the library's path; without it, $KESTRANE_GSENSOR_LIBRARY,
    else the library as the system finds it.
    """

    def __init__(self, library: str | os.PathLike[str] | None = None, *, measure: bool = True) -> None:
        self._lib = load(library)
        self._measure = measure

    def __enter__(self) -> Gsensor:
        self.open()
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def open(self) -> None:
        """Binds the port driver and, unless told otherwise, starts measuring."""
        check(self._lib.Library_Initial(), "binding the port driver")
        if self._measure:
            try:
                check(self._lib.InitAccelerometer(), "starting the measurement")
            except Exception:
                # A with-block whose entry fails never exits: release here.
                self.close()
                raise

    def close(self) -> None:
        """Releases the port driver; any later call binds it again."""
        self._lib.Library_Release()

    # Registers.

    def read(self, register: Register) -> int:
        """One register's value, by number or name ("POWER_CTL", 0x2D)."""
        address = register_address(register)
        value = ctypes.c_uint8()
        result = self._lib.G_Sensor_Read(address, ctypes.byref(value))
        check(result, f"reading register {address:#04x}", _refusal(result, address, writing=False))
        return value.value

    def write(self, register: Register, value: int) -> None:
        """Writes one register, by number or name; `value` is 0 to 255."""
        address = register_address(register)
        if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 0xFF:
            raise ValueError(f"register value {value!r} out of range (0 to 255)")
        result = self._lib.G_Sensor_Write(address, value)
        check(result, f"writing register {address:#04x}", _refusal(result, address, writing=True))

    # Acceleration.

    @property
    def raw(self) -> tuple[int, int, int]:
        """X, Y and Z in counts, of one sample where the controller has the I2C block read."""
        x, y, z = ctypes.c_int16(), ctypes.c_int16(), ctypes.c_int16()
        check(
            self._lib.G_Sensor_XYZ_Axes(ctypes.byref(x), ctypes.byref(y), ctypes.byref(z)), "reading X, Y, Z"
        )
        return x.value, y.value, z.value

    @property
    def g(self) -> tuple[float, float, float]:
        """X, Y and Z in g (standard gravity)."""
        scale = counts_per_g(self.read(r.REG_DATA_FORMAT))
        x, y, z = self.raw
        return x / scale, y / scale, z / scale

    @property
    def acceleration(self) -> tuple[float, float, float]:
        """X, Y and Z in m/s^2."""
        x, y, z = self.g
        return x * r.STANDARD_GRAVITY, y * r.STANDARD_GRAVITY, z * r.STANDARD_GRAVITY

    # Settings.

    @property
    def range(self) -> int:
        """The measuring range in g: 2, 4, 8 or 16."""
        return _range_g(self.read(r.REG_DATA_FORMAT))

    @range.setter
    def range(self, range_g: int) -> None:
        if range_g not in _RANGES:
            raise ValueError(f"range {range_g!r}: one of {', '.join(map(str, _RANGES))} (g)")
        data_format = self.read(r.REG_DATA_FORMAT) & ~r.DATA_FORMAT_RANGE_MASK
        self.write(r.REG_DATA_FORMAT, data_format | _RANGES.index(range_g))

    @property
    def full_resolution(self) -> bool:
        """Full resolution: 3.9 mg per count in every range, instead of 10 bits."""
        return bool(self.read(r.REG_DATA_FORMAT) & r.DATA_FORMAT_FULL_RES)

    @full_resolution.setter
    def full_resolution(self, on: bool) -> None:
        data_format = self.read(r.REG_DATA_FORMAT) & ~r.DATA_FORMAT_FULL_RES
        self.write(r.REG_DATA_FORMAT, data_format | (r.DATA_FORMAT_FULL_RES if on else 0))

    @property
    def data_rate(self) -> float:
        """The output rate in Hz, one of the sensor's (0.1 to 3200)."""
        return output_rate_hz(self.read(r.REG_BW_RATE))

    @data_rate.setter
    def data_rate(self, hz: float) -> None:
        bw_rate = self.read(r.REG_BW_RATE) & ~r.BW_RATE_RATE_MASK
        self.write(r.REG_BW_RATE, bw_rate | _rate_code(hz))

    @property
    def features(self) -> Features:
        """What the SMBus controller can do."""
        bits = ctypes.c_uint32()
        check(self._lib.Get_Host_Features(ctypes.byref(bits)), "asking the controller's features")
        return Features(i2c_block_read=bool(bits.value & HOST_I2C_BLOCK_READ))

    # Capture.

    def capture(
        self,
        rate: float,
        seconds: float | None = None,
        count: int | None = None,
        *,
        range: int = 2,
        full_resolution: bool = False,
    ) -> Capture:
        """Every sample the sensor makes at `rate` Hz, through its FIFO, for
        `seconds` or `count` samples (one of them). The registers it changes
        are put back afterwards. The result's `lost` counts samples the
        sensor made that could not be saved; none are lost at up to 800 Hz
        unless the program stalls. `seconds` are the part's own: a part 3 %
        fast makes 3 % more samples in them than its nominal rate."""
        if (seconds is None) == (count is None):
            raise ValueError("give seconds or count, one of them")
        code = _rate_code(rate)
        if range not in _RANGES:
            raise ValueError(f"range {range!r}: one of {', '.join(map(str, _RANGES))} (g)")
        if (count is not None and count < 0) or (seconds is not None and seconds < 0):
            raise ValueError("seconds and count cannot be negative")

        def wanted(rate_hz: float) -> int:
            """Samples in the window: by count, or in `seconds` at the part's rate."""
            if count is not None:
                return count
            assert seconds is not None  # one of them, as checked above
            return round(seconds * rate_hz)

        total = wanted(_RATES[code])
        check(self._lib.G_Sensor_Capture_Start(code, range, int(full_resolution)), "starting the capture")
        samples = np.zeros(wanted(_RATES[code] * _FASTEST_PART), dtype=CAPTURE_DTYPE)
        taken = 0
        batch = (Sample * _BATCH)()
        moved = ctypes.c_uint32()
        # The batches say what their samples are: the rate and the scale; the
        # clock, where they fall in time by the part's own clock.
        info = CaptureInfo(rate_hz=_RATES[code])
        clock = SampleClock(rate_hz=_RATES[code], nominal_rate_hz=_RATES[code])
        # Samples are indexed from the first; a loss skips indices. The run
        # ends at the first sample past the window asked for.
        end_seen = total == 0
        poll_s = min(r.FIFO_DEPTH / _POLLS_PER_FIFO / _RATES[code], _LONGEST_POLL_S)
        try:
            while not end_seen:
                check(
                    self._lib.G_Sensor_Capture_Read_Batch(
                        batch, _BATCH, ctypes.byref(moved), ctypes.byref(info)
                    ),
                    "reading the capture",
                )
                check(self._lib.G_Sensor_Capture_Clock(ctypes.byref(clock)), "reading the capture's clock")
                total = min(wanted(clock.rate_hz), len(samples))
                end_seen = end_seen or total == 0
                for sample in batch[: moved.value]:
                    if sample.n >= total:
                        end_seen = True
                        break
                    samples[taken] = (sample.n, 0.0, sample.x, sample.y, sample.z)
                    taken += 1
                    end_seen = sample.n == total - 1
                if moved.value < _BATCH:
                    time.sleep(poll_s)
        finally:
            stopped = self._lib.G_Sensor_Capture_Stop()
        check(stopped, "stopping the capture")
        kept = samples[:taken]
        result = kept[kept["n"] < total].view(Capture)
        # Every time by the fit at the end, the best: it tightens as the capture runs.
        result["t"] = result["n"] / clock.rate_hz
        result.lost = total - len(result)
        result.rate = clock.rate_hz
        result.nominal_rate = info.rate_hz
        result.start_utc = clock.utc_s - clock.n / clock.rate_hz
        result.g_per_count = info.g_per_count
        result.range_g = range
        return result
