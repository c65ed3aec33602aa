// SPDX-License-Identifier: MIT
#include <windows.h>

#include <string>

#include "platform.h"

namespace kestrane::platform {

namespace {

// The folder that holds this DLL, with a trailing separator; empty if unknown.
std::wstring OwnFolder() {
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

std::wstring Widen(const char* text) {
  std::wstring wide;
  for (; *text; ++text) wide.push_back(static_cast<unsigned char>(*text));  // names are ASCII
  return wide;
}

}  // namespace

ModuleHandle LoadModule(const char* name) {
  // A bare-name LoadLibrary also searches the current directory and PATH, where
  // anyone could plant a driver that would then run inside every caller. Take
  // it from beside this DLL by full path, else from the application's folder
  // or System32, and from nowhere else.
  const std::wstring folder = OwnFolder();
  if (!folder.empty()) {
    const std::wstring beside = folder + Widen(name);
    if (HMODULE module = LoadLibraryExW(beside.c_str(), nullptr,
                                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)) {
      return module;
    }
  }
  return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* ResolveSymbol(ModuleHandle module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void UnloadModule(ModuleHandle module) { FreeLibrary(static_cast<HMODULE>(module)); }

uint32_t TickMs() { return timeGetTime(); }

uint64_t MonotonicUs() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  const auto ticks = static_cast<uint64_t>(now.QuadPart),
             per_second = static_cast<uint64_t>(frequency.QuadPart);
  return ticks / per_second * 1'000'000u + ticks % per_second * 1'000'000u / per_second;
}

void Pause() { Sleep(1); }

}  // namespace kestrane::platform
