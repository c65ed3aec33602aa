# SPDX-License-Identifier: MIT
# How the Python is formatted and linted, for format.sh and lint.sh: the C++'s
# line length, and flake8 told of black's one rule it disagrees with.
line_length=110
black_options=(--line-length "$line_length")
flake8_options=(--max-line-length "$line_length" --extend-ignore E203)
