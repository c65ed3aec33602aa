# SPDX-License-Identifier: MIT
"""The Modbus map as masters read it: Debian's mbpoll and pymodbus, beside
the exporter on the same daemon, on 0.1 g at 37 Hz. The X RMS reads the
same in both encodings, from both masters, as the metrics endpoint's; what
is not served gets its exception; and a master speaking garbage, or half a
frame, disturbs neither the others nor the owner's clients. Skipped (exit
77) where mbpoll or pymodbus is missing: scripts/install-deps.sh --fleet."""
import math
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from fleet_servers import endpoint, start_client, start_daemon, stop, wait_for  # noqa: E402

SKIPPED = 77
UNIT = 5
X_RMS = 0.1 * 9.80665 / math.sqrt(2)  # m/s^2


def figure_index(modbus: str, name: str) -> int:
    """The figure's place in the map, as the program prints it."""
    table = subprocess.run([modbus, "--print-map"], capture_output=True, text=True, check=True).stdout
    rows = [line for line in table.splitlines() if line.startswith("| `")]
    return [row.split("`")[1] for row in rows].index(name)


def mbpoll(port: int, kind: str, one_based: int) -> float:
    """One value as mbpoll reads it (its -r counts from 1): `kind` 3:float or
    3:int, big-endian words."""
    run = subprocess.run(
        ["mbpoll", "-m", "tcp", "-p", str(port), "-a", str(UNIT), "-t", kind, "-B"]
        + ["-r", str(one_based), "-c", "1", "-1", "127.0.0.1"],
        capture_output=True,
        text=True,
        timeout=10,
    )
    found = re.search(rf"\[{one_based}\]:\s+(\S+)", run.stdout)
    assert run.returncode == 0 and found, (run.stdout, run.stderr)
    return float(found.group(1))


def exporter_value(target: str, sample: str) -> float:
    body = urllib.request.urlopen(f"http://{target}/metrics", timeout=5).read().decode()
    found = re.search(rf"^{re.escape(sample)} (\S+)$", body, re.MULTILINE)
    assert found, sample
    return float(found.group(1))


def main(programs: list[str]) -> int:
    if shutil.which("mbpoll") is None:
        print("mbpoll is not installed: scripts/install-deps.sh --fleet", file=sys.stderr)
        return SKIPPED
    try:
        from pymodbus.client import ModbusTcpClient  # type: ignore[import-untyped]
    except ImportError:
        print("pymodbus is not installed: scripts/install-deps.sh --fleet", file=sys.stderr)
        return SKIPPED
    daemon, exporter, modbus = programs
    x_rms = figure_index(modbus, "x_rms")
    lost = figure_index(modbus, "samples_lost")
    with tempfile.TemporaryDirectory() as folder:
        owner, socket_path = start_daemon(daemon, folder, "sine:37:0.1")
        server, server_log = start_client(
            modbus, socket_path, folder, ["--modbus", "0", "--modbus-unit", str(UNIT)]
        )
        metrics, metrics_log = start_client(exporter, socket_path, folder, ["--metrics", "0"])
        client = None
        try:
            address = wait_for("the Modbus server", lambda: endpoint(server_log, r"Modbus TCP at (\S+),"), 10)
            port = int(address.rsplit(":", 1)[1])
            target = wait_for("the exporter", lambda: endpoint(metrics_log), 10)
            client = ModbusTcpClient("127.0.0.1", port=port)
            assert client.connect()

            def read(address: int, count: int) -> list[int] | None:
                reply = client.read_input_registers(address, count, slave=UNIT)
                return None if reply.isError() else list(reply.registers)

            def rms_pair() -> list[int] | None:
                pair = read(1000 + 2 * x_rms, 2)
                return pair if pair and pair != [0xFFFF, 0xFFFF] else None

            wait_for("a whole window", rms_pair, 10)
            floats = read(2 * x_rms, 2)
            integers = read(1000 + 2 * x_rms, 2)
            assert floats and integers
            from_float = struct_float(floats)
            from_integer = (integers[0] << 16 | integers[1]) / 1000
            from_mbpoll = mbpoll(port, "3:float", 1 + 2 * x_rms)
            from_mbpoll_integer = mbpoll(port, "3:int", 1001 + 2 * x_rms) / 1000
            endpoint_rms = exporter_value(
                target, 'kestrane_gsensor_acceleration_rms_meters_per_second_squared{axis="x"}'
            )
            for name, value in [
                ("pymodbus float32", from_float),
                ("pymodbus integer", from_integer),
                ("mbpoll float32", from_mbpoll),
                ("mbpoll integer", from_mbpoll_integer),
            ]:
                print(f"X RMS, {name}: {value:.5g} m/s² (expected {X_RMS:.5g}, ", end="")
                print(f"the endpoint's {endpoint_rms:.5g})")
                assert abs(value - X_RMS) <= 0.02 * X_RMS, (name, value)
                # Another window of the same sine, not the same one: equal to well within the 2 %.
                assert abs(value - endpoint_rms) <= 0.005 * X_RMS, (name, value, endpoint_rms)

            holding = client.read_holding_registers(0, 1, slave=UNIT)
            assert holding.isError() and holding.exception_code == 1, holding
            beyond = client.read_input_registers(2 * (lost + 200), 1, slave=UNIT)
            assert beyond.isError() and beyond.exception_code == 2, beyond
            written = client.write_register(0, 1, slave=UNIT)
            assert written.isError() and written.exception_code == 1, written

            # Garbage and half a frame from other masters, while this one keeps reading.
            garbage = socket.create_connection(("127.0.0.1", port))
            garbage.sendall(b"GET / HTTP/1.0\r\n\r\n")
            half = socket.create_connection(("127.0.0.1", port))
            half.sendall(bytes([0, 1, 0, 0, 0, 6, UNIT, 4]))
            before = read(1000, 2 * (lost + 1))
            assert before, "a read beside them"
            assert garbage.recv(16) == b"", "garbage is let go"
            samples_before = before[10] << 16 | before[11]
            wait_for(
                "more samples",
                lambda: (lambda r: r if r and (r[10] << 16 | r[11]) > samples_before + 400 else None)(
                    read(1000, 2 * (lost + 1))
                ),
                10,
            )
            after = read(1000, 2 * (lost + 1))
            assert after and after[2 * lost : 2 * lost + 2] == [0, 0], "no sample lost"
            assert after[2:4] == [0, 1], "up"
            assert exporter_value(target, "kestrane_gsensor_samples_lost_total") == 0
            assert exporter_value(target, "kestrane_gsensor_up") == 1
            garbage.close()
            half.close()
        finally:
            if client is not None:
                client.close()
            stop(server, metrics, owner)
        with open(server_log) as log:
            print(log.read(), end="")
    return 0


def struct_float(pair: list[int]) -> float:
    return float(struct.unpack(">f", struct.pack(">HH", *pair))[0])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:4]))
