# SPDX-License-Identifier: MIT
"""The sensor's registers, acceleration and settings through the package."""
import math
import os
import re
import sys
import threading

import pytest

import kestrane_gsensor
from kestrane_gsensor import REGISTERS, Gsensor, registers
from kestrane_gsensor._library import EXPORTS


def test_the_installed_package_is_the_one_tested():
    assert kestrane_gsensor.__file__.startswith(sys.prefix), kestrane_gsensor.__file__


def test_it_says_its_version_and_carries_its_types():
    assert re.fullmatch(r"\d+(\.\d+)+", kestrane_gsensor.__version__), kestrane_gsensor.__version__
    assert os.path.isfile(os.path.join(os.path.dirname(kestrane_gsensor.__file__), "py.typed"))


def test_every_export_of_the_library_is_declared_once():
    with open(os.environ["KESTRANE_DEF_FILE"], encoding="ascii") as definition:
        exports = re.findall(r"^\s+(\w+)\s*$", definition.read(), re.MULTILINE)
    assert sorted(EXPORTS) == sorted(exports)


@pytest.mark.parametrize(
    "register, address",
    [
        (0, 0x00),
        ("DEVID", 0x00),
        ("power_ctl", 0x2D),
        ("DATAX0", 0x32),
        ("DATA_X0", 0x32),
        ("data_z1", 0x37),
        ("Latent", 0x22),
        ("THRESHTAP", 0x1D),
        (0x39, 0x39),
    ],
)
def test_registers_by_number_and_name(sensor, register, address):
    assert sensor.read(register) == sensor.read(address)


def test_the_register_table_is_the_librarys():
    assert REGISTERS["DEVID"] == registers.REG_DEV_ID == 0
    assert REGISTERS["FIFO_STATUS"] == 0x39
    assert len(REGISTERS) == 30


def test_device_id_and_writes_read_back(sensor):
    assert sensor.read("DEVID") == registers.DEVICE_ID
    sensor.write("OFSX", 0x7F)
    assert sensor.read("OFSX") == 0x7F


@pytest.mark.parametrize(
    "register, error",
    [("NOPE", ValueError), (256, ValueError), (-1, ValueError), (1.5, TypeError), (True, TypeError)],
)
def test_bad_register_arguments_are_refused_before_the_bus(sensor, register, error):
    with pytest.raises(error):
        sensor.read(register)


REFUSED = "refused by the access rule, or a bad argument"


@pytest.mark.parametrize(
    "call, said",
    [
        (lambda s: s.write("DEVID", 1), f"writing register 0x00: {REFUSED}: DEVID is a read-only register"),
        (
            lambda s: s.read(5),
            f"reading register 0x05: {REFUSED}: reserved address (1 to 28 must not be accessed)",
        ),
    ],
)
def test_a_refusal_says_why(sensor, call, said):
    with pytest.raises(kestrane_gsensor.Refused) as refused:
        call(sensor)
    assert str(refused.value).startswith(said), str(refused.value)


@pytest.mark.parametrize("value", [256, -1, 1.0, None])
def test_bad_values_are_refused(sensor, value):
    with pytest.raises(ValueError):
        sensor.write("OFSX", value)


def test_at_rest_the_sensor_reads_one_g_on_z(sensor):
    x, y, z = sensor.g
    assert abs(x) < 0.1 and abs(y) < 0.1 and abs(z - 1) < 0.1
    ax, ay, az = sensor.acceleration
    assert az == pytest.approx(9.80665, abs=1.0)
    assert all(isinstance(count, int) for count in sensor.raw)


def test_the_scale_follows_range_and_resolution(sensor):
    # At once: the library waits for the first sample made in the new format.
    sensor.range = 4
    assert sensor.acceleration[2] == pytest.approx(9.80665, abs=1.0)
    sensor.range = 16
    assert sensor.range == 16 and not sensor.full_resolution
    assert sensor.g[2] == pytest.approx(1, abs=0.2)  # 31.2 mg per count
    sensor.full_resolution = True
    assert sensor.full_resolution and sensor.range == 16
    assert sensor.g[2] == pytest.approx(1, abs=0.1)


@pytest.mark.parametrize("hz", [0.1, 6.25, 100, 400, 3200])
def test_data_rate_round_trips(sensor, hz):
    sensor.data_rate = hz
    assert sensor.data_rate == pytest.approx(hz, rel=0.03)


@pytest.mark.parametrize("setting, value", [("range", 3), ("range", "2"), ("data_rate", 300)])
def test_bad_settings_are_refused(sensor, setting, value):
    with pytest.raises(ValueError):
        setattr(sensor, setting, value)


@pytest.mark.parametrize("host, block_read", [("ich", True), ("piix4", False)])
def test_features_say_what_the_controller_can_do(monkeypatch, host, block_read):
    monkeypatch.setenv("KESTRANE_SIM_HOST", host)
    with Gsensor() as sensor:
        assert sensor.features.i2c_block_read is block_read


def test_a_library_that_is_not_there_is_named(tmp_path):
    missing = tmp_path / "libnothing.so"
    with pytest.raises(OSError, match="cannot load .*libnothing.so.*KESTRANE_GSENSOR_LIBRARY"):
        Gsensor(library=missing)


def test_the_library_from_the_variable(monkeypatch, tmp_path):
    monkeypatch.setenv("KESTRANE_GSENSOR_LIBRARY", str(tmp_path / "elsewhere.so"))
    with pytest.raises(OSError, match="elsewhere.so"):
        Gsensor()


def test_help_reads_well():
    assert "m/s^2" in kestrane_gsensor.__doc__
    assert all(
        getattr(kestrane_gsensor, name).__doc__
        for name in kestrane_gsensor.__all__
        if not name.isupper() and name != "registers"
    )
    assert math.isclose(kestrane_gsensor.output_rate_hz(12), 400)


def test_threads_sharing_a_sensor_each_read_their_own_register(monkeypatch):
    # With the bus's real timing a transaction lasts long enough for another
    # thread's to cut into it, were the library's calls not taking turns.
    monkeypatch.setenv("KESTRANE_SIM_TIMING", "bus")
    with Gsensor() as shared:
        shared.write("THRESH_TAP", 0x5A)
        wrong = []

        def reader(register, expected):
            wrong.extend(value for value in (shared.read(register) for _ in range(200)) if value != expected)

        threads = [
            threading.Thread(target=reader, args=("DEVID", 0xE5)),
            threading.Thread(target=reader, args=("THRESH_TAP", 0x5A)),
        ]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert wrong == []
