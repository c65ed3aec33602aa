// SPDX-License-Identifier: MIT
// Windows: the folder of the DLL this is compiled into (each DLL has its own
// copy of this inline function, whose address names it), with a trailing
// separator; empty if unknown. What is loaded from beside a DLL is loaded
// from here by full path, never by bare name.
#pragma once

#include <windows.h>

#include <string>

namespace kestrane {

inline std::wstring OwnFolder() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&OwnFolder), &self)) {
    return {};
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // truncated: long paths exceed MAX_PATH
  }
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring{} : path.substr(0, slash + 1);
}

}  // namespace kestrane
