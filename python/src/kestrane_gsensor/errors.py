# SPDX-License-Identifier: MIT
"""The library's failures as exceptions: one class per result code."""
from __future__ import annotations

from ._results import OK, RESULTS

_TABLE = {name: (code, meaning) for code, name, meaning in RESULTS}


class GsensorError(Exception):
    """A call to the library failed; `code` is its result code."""

    code: int = 0
    meaning: str = "failed"

    def __init__(self, what: str, why: str = "") -> None:
        super().__init__(f"{what}: {self.meaning}" + (f": {why}" if why else ""))


def _error(name: str) -> type[GsensorError]:
    """The exception of the library's result of that name, its meaning in its message."""
    code, meaning = _TABLE[name]
    doc = f"{meaning[0].upper()}{meaning[1:]} (result {code})."
    return type(name, (GsensorError,), {"code": code, "meaning": meaning, "__doc__": doc})


NotBound = _error("NotBound")
Refused = _error("Refused")
Busy = _error("Busy")
Timeout = _error("Timeout")
BusError = _error("BusError")
NoBlockRead = _error("NoBlockRead")
Disturbed = _error("Disturbed")

_BY_CODE = {
    error.code: error for error in (NotBound, Refused, Busy, Timeout, BusError, NoBlockRead, Disturbed)
}


def check(result: int, what: str, why: str = "") -> None:
    """Raises the exception of `result` unless it is success; `why` says what it was about."""
    if result == OK:
        return
    if result not in _BY_CODE:
        raise GsensorError(f"{what} (result {result})")
    raise _BY_CODE[result](what, why)
