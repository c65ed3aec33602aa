# SPDX-License-Identifier: MIT
"""Builds the package from the project's source tree, as pip and build do.

The register and result modules and the version are made from the C++
sources (Registers/adxl345.h, the library's header and result table, and the
top CMakeLists.txt) beside this folder, each time the package is built there;
a source distribution carries them made.
Anywhere else the build stops and says where to build it.
"""
import re
import sys
from pathlib import Path

# Debian 12's setuptools ships no type information, and its stubs are not packaged.
from setuptools import setup  # type: ignore[import]

HERE = Path(__file__).resolve().parent
REGISTERS = HERE / "src" / "kestrane_gsensor" / "_registers.py"
RESULTS = HERE / "src" / "kestrane_gsensor" / "_results.py"
VERSION = HERE / "VERSION"
HEADER = HERE.parent / "Registers" / "adxl345.h"
LIBRARY_HEADER = HERE.parent / "DLL_source" / "Kestrane_Gsensor.h"
RESULT_TEXTS = HERE.parent / "DLL_source" / "result_texts.h"
PROJECT = HERE.parent / "CMakeLists.txt"


def make_generated_files() -> None:
    """The register and result modules and VERSION, from the tree when it is there."""
    if all(source.is_file() for source in (HEADER, LIBRARY_HEADER, RESULT_TEXTS, PROJECT)):
        sys.path.insert(0, str(HERE))
        import generate_registers  # noqa: E402  (beside this file)
        import generate_results  # noqa: E402

        generate_registers.main(str(HEADER), str(REGISTERS))
        generate_results.main(str(LIBRARY_HEADER), str(RESULT_TEXTS), str(RESULTS))
        found = re.search(
            r"^project\(\w+ VERSION ([0-9.]+)", PROJECT.read_text(encoding="utf-8"), re.MULTILINE
        )
        if found is None:
            sys.exit(f"kestrane-gsensor: no project version in {PROJECT}")
        VERSION.write_text(found[1], encoding="utf-8")
    elif not (REGISTERS.is_file() and RESULTS.is_file() and VERSION.is_file()):
        sys.exit(
            "kestrane-gsensor: this folder builds only inside the Kestrane G-sensor source tree, where its "
            f"register and result modules are made from the C++ sources (not found beside {HERE}); "
            "build it from the tree: pip install ./python, python3 -m build python/, or cmake --build build "
            "--target python_wheel"
        )


make_generated_files()
setup()
