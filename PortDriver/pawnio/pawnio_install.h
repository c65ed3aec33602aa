// SPDX-License-Identifier: MIT
// Where PawnIO is installed (Windows): the folder its installer records in
// the registry, from which PawnIOLib.dll is loaded by full path.
#pragma once

#include <string>

namespace kestrane::pawnio_install {

inline constexpr const wchar_t* kLibraryFile = L"PawnIOLib.dll";

// The folder, ending in a backslash; empty when PawnIO is not installed.
std::wstring Folder();

}  // namespace kestrane::pawnio_install
