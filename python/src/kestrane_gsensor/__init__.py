# SPDX-License-Identifier: MIT
"""kestrane_gsensor: the Kestrane G-sensor accelerometer from Python.

The ADXL345-type accelerometer at SMBus address 0x1D behind an Intel
PIIX4/ICH-family SMBus host controller, through the Kestrane_Gsensor
library (pure Python over ctypes)::

    from kestrane_gsensor import Gsensor

    with Gsensor() as sensor:
        sensor.range = 4
        print(sensor.acceleration)          # (x, y, z) in m/s^2
        samples = sensor.capture(400, seconds=2)
        print(samples["x"].mean(), samples.lost)

Registers go by number or name (``sensor.read("POWER_CTL")``). A failed
library call raises a subclass of :class:`GsensorError`: :class:`NotBound`,
:class:`Refused`, :class:`Busy`, :class:`Timeout`, :class:`BusError`,
:class:`NoBlockRead` or :class:`Disturbed`.

Without a real controller the library's simulated sensor answers (the
default); ``KESTRANE_PORT_DRIVER`` chooses the backend, and
``KESTRANE_GSENSOR_LIBRARY`` the library file.
"""
from importlib.metadata import PackageNotFoundError, version

from . import _registers as registers
from .errors import Busy, BusError, Disturbed, GsensorError, NoBlockRead, NotBound, Refused, Timeout
from .shock import SPECTRUM_DTYPE, ShockSummary, shock_spectrum, shock_summary
from .sensor import CAPTURE_DTYPE, Capture, Features, Gsensor, counts_per_g, output_rate_hz, register_address

try:
    #: The package's version, the project's.
    __version__ = version("kestrane-gsensor")
except PackageNotFoundError:  # imported from a tree it was not installed from
    __version__ = "unknown"

#: Register names to their addresses, as the register table names them.
REGISTERS = {name: address for address, name, _ in registers.REGISTER_TABLE}

__all__ = [
    "Busy",
    "BusError",
    "CAPTURE_DTYPE",
    "Disturbed",
    "Capture",
    "Features",
    "Gsensor",
    "GsensorError",
    "NoBlockRead",
    "NotBound",
    "REGISTERS",
    "Refused",
    "SPECTRUM_DTYPE",
    "ShockSummary",
    "Timeout",
    "counts_per_g",
    "output_rate_hz",
    "register_address",
    "registers",
    "shock_spectrum",
    "shock_summary",
]
