// SPDX-License-Identifier: MIT
// kestrane-gsensor: the accelerometer from a shell or a script.
#include "command_line.h"
#include "system.h"

int main(int argc, char** argv) { return kestrane::tool::cli::CommandLine().Run(argc, argv); }
