# SPDX-License-Identifier: MIT
"""Builds the package from the project's source tree, as pip and build do.

The register module and the version are made from the C++ sources
(Registers/adxl345.h and the top CMakeLists.txt) beside this folder, each
time the package is built there; a source distribution carries them made.
Anywhere else the build stops and says where to build it.
"""
import re
import sys
from pathlib import Path

from setuptools import setup

HERE = Path(__file__).resolve().parent
REGISTERS = HERE / "src" / "kestrane_gsensor" / "_registers.py"
VERSION = HERE / "VERSION"
HEADER = HERE.parent / "Registers" / "adxl345.h"
PROJECT = HERE.parent / "CMakeLists.txt"


def make_generated_files() -> None:
    """The register module and VERSION, from the tree when it is there."""
    if HEADER.is_file() and PROJECT.is_file():
        sys.path.insert(0, str(HERE))
        import generate_registers  # noqa: E402  (beside this file)

        generate_registers.main(str(HEADER), str(REGISTERS))
        found = re.search(
            r"^project\(\w+ VERSION ([0-9.]+)", PROJECT.read_text(encoding="utf-8"), re.MULTILINE
        )
        if found is None:
            sys.exit(f"kestrane-gsensor: no project version in {PROJECT}")
        VERSION.write_text(found[1], encoding="utf-8")
    elif not (REGISTERS.is_file() and VERSION.is_file()):
        sys.exit(
            "kestrane-gsensor: this folder builds only inside the Kestrane G-sensor source tree, where its "
            f"register module is made from Registers/adxl345.h (not found beside {HERE}); build it from "
            "the tree: pip install ./python, python3 -m build python/, or cmake --build build "
            "--target python_wheel"
        )


make_generated_files()
setup()
