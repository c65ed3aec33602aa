#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The facts the docs state that the code also holds, compared with the code:
the shared sensor's layout version in its file names, how many functions the
library exports, and which files the Windows ZIP ships. Exit 1, naming each
stale one."""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DOCS = [
    ROOT / "README.md",
    ROOT / "CONTRIBUTING.md",
    ROOT / "python" / "README.md",
    *sorted((ROOT / "docs").rglob("*.md")),
]
DOCS += [ROOT / "docs" / "windows" / "README-Windows.txt", *sorted(ROOT.glob("*/doc/*.in"))]
NUMBERS = {
    "one": 1,
    "two": 2,
    "three": 3,
    "four": 4,
    "five": 5,
    "six": 6,
    "seven": 7,
    "eight": 8,
    "nine": 9,
    "ten": 10,
    "eleven": 11,
    "twelve": 12,
}


def layout_version() -> int:
    header = (ROOT / "PortDriver" / "sim" / "shared_layout.h").read_text(encoding="utf-8")
    found = re.search(r"kSharedLayoutVersion = (\d+);", header)
    assert found, "no kSharedLayoutVersion in shared_layout.h"
    return int(found[1])


def exports() -> int:
    definition = (ROOT / "DLL_source" / "Kestrane_Gsensor.def").read_text(encoding="ascii")
    return len(re.findall(r"^\s+\w+\s*$", definition, re.MULTILINE))


def zip_files() -> set[str]:
    check = (ROOT / "tests" / "package" / "check_zip.cmake").read_text(encoding="utf-8")
    found = re.search(r"foreach\(expected (.*?)\)", check, re.DOTALL)
    assert found, "no list of the ZIP's files in check_zip.cmake"
    return {name for name in found[1].split() if "/" in name}


def main() -> int:
    stale = []
    version, count = layout_version(), exports()
    for doc in DOCS:
        text = doc.read_text(encoding="utf-8")
        name = doc.relative_to(ROOT)
        for said in sorted(set(re.findall(r"sim-v(\d+)-", text))):
            if int(said) != version:
                stale.append(f"{name}: sim-v{said}- where the layout is version {version}")
        for word in re.findall(r"\b(\w+) (?:C functions|exported functions|exports)\b", text):
            said_count = NUMBERS.get(word.lower(), int(word) if word.isdigit() else None)
            if said_count is not None and said_count != count:
                stale.append(f"{name}: '{word}' functions where the library exports {count}")
    readme = (ROOT / "docs" / "windows" / "README-Windows.txt").read_text(encoding="utf-8")
    listed = {
        line.split()[0].replace("\\", "/")
        for line in readme.splitlines()
        if re.match(r"(bin|lib|include|sim|doc)\\", line)
    }
    shipped = zip_files()
    for missing in sorted(shipped - listed):
        stale.append(f"README-Windows.txt does not list {missing}, which the ZIP ships")
    for extra in sorted(listed - shipped):
        stale.append(f"README-Windows.txt lists {extra}, which the ZIP's check does not ship")
    for line in stale:
        print(f"check-doc-facts: {line}", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
