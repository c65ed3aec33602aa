# SPDX-License-Identifier: MIT
"""What the Python package adds to a register read: the time of
Gsensor.read against a bare ctypes call of G_Sensor_Read, on the simulated
sensor. Run with KESTRANE_SIM_TIMING=instant, so that the bus costs nothing
and what is left is software; the library's own cost of the same call is
library_bench's figure.

Usage: python_bench.py [SECONDS] [--json]
"""
import ctypes
import json
import sys
import timeit

from kestrane_gsensor import Gsensor, registers

POWER_CTL = registers.REG_POWER_CTL


def per_call_ns(call, seconds: float) -> float:
    """The fastest of five runs, each about `seconds` / 5 long, per call."""
    timer = timeit.Timer(call)
    number, _ = timer.autorange()
    number = max(number, int(number * seconds / 5 / 0.2))
    return min(timer.repeat(repeat=5, number=number)) / number * 1e9


def main() -> None:
    numbers = [arg for arg in sys.argv[1:] if arg != "--json"]
    seconds = float(numbers[0]) if numbers else 5.0
    with Gsensor() as sensor:
        library = sensor._lib  # the same loaded library the package calls
        value = ctypes.c_uint8()
        by_ref = ctypes.byref(value)
        bare = per_call_ns(lambda: library.G_Sensor_Read(POWER_CTL, by_ref), seconds)
        by_number = per_call_ns(lambda: sensor.read(POWER_CTL), seconds)
        by_name = per_call_ns(lambda: sensor.read("POWER_CTL"), seconds)
    if "--json" in sys.argv:
        print(json.dumps({"bare_ns": bare, "read_by_number_ns": by_number, "read_by_name_ns": by_name}))
        return
    print(f"bare ctypes G_Sensor_Read   {bare:8.0f} ns")
    print(f"Gsensor.read(0x2D)          {by_number:8.0f} ns  (+{by_number - bare:.0f} ns)")
    print(f"Gsensor.read('POWER_CTL')   {by_name:8.0f} ns  (+{by_name - bare:.0f} ns)")


if __name__ == "__main__":
    main()
