# SPDX-License-Identifier: MIT
"""Writes kestrane_gsensor/_registers.py from the C++ register table.

The register map, its bit fields and its scales are defined once, in
Registers/adxl345.h; the package takes them from there at build time:
each constant given by a literal, and each row of the register table.

Usage: generate_registers.py ADXL345_H OUTPUT
"""
import re
import sys

CONSTANT = re.compile(
    r"^inline constexpr (?:uint8_t|int|double) k(\w+) = (0x[0-9A-Fa-f]+|[0-9]+(?:\.[0-9]+)?);"
)
ROW = re.compile(r'^\s*\{kReg(\w+), "(\w+)", Access::k(\w+), (\w+)\},')


def snake(camel: str) -> str:
    """RegDataFormat -> REG_DATA_FORMAT, DataFormatRange16g -> DATA_FORMAT_RANGE16G."""
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", camel).upper()


def main(header: str, output: str) -> None:
    constants, rows = [], []
    with open(header, encoding="utf-8") as source:
        for line in source:
            if match := CONSTANT.match(line):
                constants.append((snake(match[1]), match[2]))
            elif match := ROW.match(line):
                rows.append((snake("Reg" + match[1]), match[2], snake(match[3])))
    if not constants or not rows:
        sys.exit(f"generate_registers: no register table found in {header}")
    lines = [
        "# Generated from Registers/adxl345.h by generate_registers.py: do not edit.",
        '"""The ADXL345 register map: addresses, bit fields, scales and the register table."""',
        "",
    ]
    lines += [f"{name} = {value}" for name, value in constants]
    lines += ["", "# Every register of the map: (address, name, access).", "REGISTER_TABLE = ("]
    lines += [f'    ({address}, "{name}", "{access}"),' for address, name, access in rows]
    lines += [")", ""]
    with open(output, "w", encoding="utf-8") as target:
        target.write("\n".join(lines))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
