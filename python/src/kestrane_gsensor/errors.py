# SPDX-License-Identifier: MIT
"""The library's failures as exceptions: one class per result code."""
from __future__ import annotations


class GsensorError(Exception):
    """A call to the library failed; `code` is its result code."""

    code: int = 0
    meaning: str = "failed"

    def __init__(self, what: str) -> None:
        super().__init__(f"{what}: {self.meaning}")


class NotBound(GsensorError):
    """The port driver could not be loaded or is not open (result 0)."""

    code = 0
    meaning = "the port driver could not be loaded or is not open"


class Refused(GsensorError):
    """The access rule refused the register, or an argument was bad (result -1)."""

    code = -1
    meaning = "refused by the access rule, or a bad argument"


class Busy(GsensorError):
    """The controller was still busy 1000 ms before the transaction (result -2)."""

    code = -2
    meaning = "the controller stayed busy before the transaction"


class Timeout(GsensorError):
    """The transaction did not finish in time and was killed (result -3)."""

    code = -3
    meaning = "the transaction did not finish in time and was killed"


class BusError(GsensorError):
    """The controller reported a device error, a collision or a failure (result -4)."""

    code = -4
    meaning = "the controller reported a device error, collision or failure"


class NoBlockRead(GsensorError):
    """A capture needs the controller's I2C block read, which it lacks (result -5)."""

    code = -5
    meaning = "a capture needs the I2C block read of an ICH5 or later, which this controller lacks"


_BY_CODE = {error.code: error for error in (NotBound, Refused, Busy, Timeout, BusError, NoBlockRead)}

#: The library's result of success.
OK = 1


def check(result: int, what: str) -> None:
    """Raises the exception of `result` unless it is success."""
    if result == OK:
        return
    if result not in _BY_CODE:
        raise GsensorError(f"{what} (result {result})")
    raise _BY_CODE[result](what)
