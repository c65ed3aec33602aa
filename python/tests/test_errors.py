# SPDX-License-Identifier: MIT
"""Each result code of the library as its exception, from the simulated fault
that causes it."""
import pytest

import kestrane_gsensor
from kestrane_gsensor import Busy, BusError, Gsensor, GsensorError, NoBlockRead, NotBound, Refused, Timeout
from kestrane_gsensor._results import RESULTS


@pytest.mark.parametrize(
    "fault, error, meaning",
    [
        ("driver-closed", NotBound, "port driver could not be loaded or is not open"),
        ("stuck-busy", Busy, "stayed busy"),
        ("never-done", Timeout, "did not finish in time"),
        ("no-device", BusError, "device error"),
    ],
)
def test_each_fault_raises_its_exception(monkeypatch, fault, error, meaning):
    monkeypatch.setenv("KESTRANE_SIM_FAULT", fault)
    sensor = Gsensor(measure=False)
    with pytest.raises(error, match=meaning) as raised:
        sensor.open()
        sensor.read("POWER_CTL")
    sensor.close()
    assert isinstance(raised.value, GsensorError)


def test_a_refused_register(sensor):
    with pytest.raises(Refused, match="register 0x05: refused"):
        sensor.read(5)
    with pytest.raises(Refused):
        sensor.write("DEVID", 1)


def test_capture_needs_the_block_read(monkeypatch):
    monkeypatch.setenv("KESTRANE_SIM_HOST", "piix4")
    with Gsensor() as sensor, pytest.raises(NoBlockRead, match="I2C block read"):
        sensor.capture(100, count=10)


def test_the_sensor_works_after_a_failure(monkeypatch):
    monkeypatch.setenv("KESTRANE_SIM_FAULT", "no-device")
    with pytest.raises(BusError), Gsensor():
        pass
    monkeypatch.setenv("KESTRANE_SIM_FAULT", "none")
    with Gsensor() as sensor:
        assert sensor.read("DEVID") == 0xE5


def test_every_failure_the_library_has_is_an_exception_of_the_package():
    for code, name, meaning in RESULTS:
        error = getattr(kestrane_gsensor, name, None)
        assert error is not None and issubclass(error, GsensorError), name
        assert (error.code, error.meaning) == (code, meaning)
