# SPDX-License-Identifier: MIT
"""A capture through the FIFO arrives whole, as a NumPy structured array."""
import threading
import time

import numpy as np
import pytest

from kestrane_gsensor import CAPTURE_DTYPE, Capture, Disturbed, Gsensor


def test_a_counter_capture_arrives_whole(monkeypatch):
    # Each sample's X is one above the one before: any gap or repeat shows.
    monkeypatch.setenv("KESTRANE_SIM_MOTION", "counter")
    with Gsensor() as sensor:
        before = sensor.read("BW_RATE"), sensor.read("DATA_FORMAT"), sensor.read("FIFO_CTL")
        samples = sensor.capture(800, count=200)
        after = sensor.read("BW_RATE"), sensor.read("DATA_FORMAT"), sensor.read("FIFO_CTL")
    assert isinstance(samples, Capture) and samples.dtype == CAPTURE_DTYPE
    assert len(samples) == 200 and samples.lost == 0 and samples.rate == 800
    np.testing.assert_array_equal(samples["n"], np.arange(200))
    np.testing.assert_allclose(samples["t"], np.arange(200) / 800)
    steps = np.diff(samples["x"].astype(np.int64))
    assert np.all(steps == 1), steps
    assert before == after  # the registers it borrowed are back


def test_times_follow_the_parts_own_clock(monkeypatch):
    # A part 3 % fast: its samples come every 1/412 s, not 1/400.
    monkeypatch.setenv("KESTRANE_SIM_ODR_ERROR", "+3%")
    with Gsensor() as sensor:
        samples = sensor.capture(400, seconds=1)
    assert len(samples) + samples.lost == pytest.approx(412, abs=1)  # a second of the part's own
    assert samples.nominal_rate == 400
    assert samples.rate == pytest.approx(412, rel=0.005)
    np.testing.assert_allclose(samples["t"], samples["n"] / samples.rate)
    assert samples.start_utc == pytest.approx(time.time() - 1, abs=0.5)


def test_a_capture_by_time(sensor):
    samples = sensor.capture(400, seconds=0.1, range=4, full_resolution=True)
    assert len(samples) + samples.lost == 40
    assert samples["z"].mean() == pytest.approx(256, rel=0.1)  # 1 g at 3.9 mg per count
    assert samples["z"].mean() * samples.g_per_count == pytest.approx(1, rel=0.1)


@pytest.mark.parametrize(
    "arguments",
    [
        dict(rate=400),
        dict(rate=400, seconds=1, count=2),
        dict(rate=300, count=2),
        dict(rate=400, count=2, range=3),
        dict(rate=400, count=-1),
    ],
)
def test_bad_capture_arguments(sensor, arguments):
    with pytest.raises(ValueError):
        sensor.capture(**arguments)


def test_a_capture_whose_settings_another_changes_stops_and_says_why(sensor):
    # Measurement turned off beside it: samples never come, and the capture
    # must not wait for them for ever. The writer is a thread, which the
    # library's turns make as safe as another program.
    bw_rate = sensor.read("BW_RATE")
    writer = threading.Timer(0.2, sensor.write, ("POWER_CTL", 0))
    writer.start()
    started = time.monotonic()
    with pytest.raises(Disturbed, match="another program changed"):
        sensor.capture(100, count=1000)  # 10 s, were nothing to stop it
    writer.join()
    assert time.monotonic() - started < 2
    assert sensor.read("BW_RATE") == bw_rate  # put back
