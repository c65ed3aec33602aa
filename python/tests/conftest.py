# SPDX-License-Identifier: MIT
"""The package against the library's simulated sensor: a fresh private
sensor for each test, every setting of the simulation back to its default."""
import pytest

from kestrane_gsensor import Gsensor

SIMULATION = {
    "KESTRANE_PORT_DRIVER": "sim",
    "KESTRANE_SIM_DEVICE": "private",
    "KESTRANE_SIM_TIMING": "instant",
    "KESTRANE_SIM_FAULT": "none",
    "KESTRANE_SIM_HOST": "ich",
    "KESTRANE_SIM_MOTION": "rest",
}


@pytest.fixture(autouse=True)
def simulation(monkeypatch):
    """Each test's simulation; a test changes a setting before it binds."""
    for name, value in SIMULATION.items():
        monkeypatch.setenv(name, value)
    monkeypatch.delenv("KESTRANE_SMBUS_HOST", raising=False)


@pytest.fixture
def sensor():
    with Gsensor() as bound:
        yield bound
