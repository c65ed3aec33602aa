# SPDX-License-Identifier: MIT
"""The library's failures as exceptions: one class per result code."""
from __future__ import annotations


class GsensorError(Exception):
    """A call to the library failed; `code` is its result code."""

    code: int = 0
    meaning: str = "failed"

    def __init__(self, what: str) -> None:
        super().__init__(f"{what}: {self.meaning}")


def _error(name: str, code: int, meaning: str) -> type[GsensorError]:
    """One exception class per result code, its meaning in its message."""
    return type(
        name,
        (GsensorError,),
        {"code": code, "meaning": meaning, "__doc__": f"{meaning[0].upper()}{meaning[1:]} (result {code})."},
    )


NotBound = _error("NotBound", 0, "the port driver could not be loaded or is not open")
Refused = _error("Refused", -1, "refused by the access rule, or a bad argument")
Busy = _error("Busy", -2, "the controller stayed busy before the transaction")
Timeout = _error("Timeout", -3, "the transaction did not finish in time and was killed")
BusError = _error("BusError", -4, "the controller reported a device error, collision or failure")
NoBlockRead = _error(
    "NoBlockRead", -5, "a capture needs the I2C block read of an ICH5 or later, which this controller lacks"
)

Disturbed = _error(
    "Disturbed",
    -6,
    "another program changed the capture's rate, range, FIFO mode or measurement; it was stopped",
)

_BY_CODE = {
    error.code: error for error in (NotBound, Refused, Busy, Timeout, BusError, NoBlockRead, Disturbed)
}

#: The library's result of success.
OK = 1


def check(result: int, what: str) -> None:
    """Raises the exception of `result` unless it is success."""
    if result == OK:
        return
    if result not in _BY_CODE:
        raise GsensorError(f"{what} (result {result})")
    raise _BY_CODE[result](what)
