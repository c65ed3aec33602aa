# SPDX-License-Identifier: MIT
"""Writes kestrane_gsensor/_results.py from the library's header and result table.

The result codes and the controller's feature bits are defined once, in
DLL_source/Kestrane_Gsensor.h, and what each failure means in
DLL_source/result_texts.h; the package takes them from there at build time.

Usage: generate_results.py KESTRANE_GSENSOR_H RESULT_TEXTS_H OUTPUT
"""

import re
import sys

CODE = re.compile(r"^\s*KESTRANE_(\w+) = (-?[0-9]+)", re.MULTILINE)
STRING = r'"(?:[^"\\]|\\.)*"'
# {KESTRANE_NAME, "Exception", "meaning" "continued", ...
ROW = re.compile(r"\{KESTRANE_(\w+),\s*\"(\w+)\",\s*((?:" + STRING + r"\s*)+),")


def joined(literals: str) -> str:
    """The text of adjacent C string literals."""
    return "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', literals))


def main(header: str, texts: str, output: str) -> None:
    with open(header, encoding="utf-8") as source:
        codes = {name: int(value) for name, value in CODE.findall(source.read())}
    with open(texts, encoding="utf-8") as source:
        rows = ROW.findall(source.read())
    if "OK" not in codes or not rows:
        sys.exit(f"generate_results: no result codes in {header} or no result table in {texts}")
    features = {name: value for name, value in codes.items() if name.startswith("HOST_")}
    lines = [
        "# Generated from DLL_source/Kestrane_Gsensor.h and result_texts.h by generate_results.py:",
        "# do not edit.",
        '"""The library\'s result codes, what each failure means, and the controller\'s feature bits."""',
        "",
        f"OK = {codes['OK']}",
    ]
    lines += [f"{name} = {value}" for name, value in features.items()]
    lines += ["", "# Each failure: (code, exception name, meaning).", "RESULTS = ("]
    lines += [
        f"    ({codes[name]}, {exception!r}, {joined(meaning)!r})," for name, exception, meaning in rows
    ]
    lines += [")", ""]
    with open(output, "w", encoding="utf-8") as target:
        target.write("\n".join(lines))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3])
