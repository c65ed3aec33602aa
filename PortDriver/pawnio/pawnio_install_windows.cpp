// SPDX-License-Identifier: MIT
#include <windows.h>

#include "pawnio_install.h"

namespace kestrane::pawnio_install {

namespace {

// Where the installer records its folder; older installers used the second.
struct Record {
  const wchar_t* key;
  const wchar_t* value;
};
constexpr Record kRecords[] = {
    {L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PawnIO", L"InstallLocation"},
    {L"SOFTWARE\\WOW6432Node\\PawnIO", L"Install_Dir"},
};

// Asks for the size first, then reads the value into a buffer of that many bytes. RRF_RT_REG_SZ
// makes a value of another type fail, and a failure of either call gives an empty string.
std::wstring Read(const Record& record) {
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, record.key, record.value, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS) {
    return {};
  }
  std::wstring folder(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, record.key, record.value, RRF_RT_REG_SZ, nullptr, folder.data(),
                   &bytes) != ERROR_SUCCESS) {
    return {};
  }
  // The reported size includes the terminator, so the string is cut at its first zero; otherwise
  // the separator added by Folder would land behind it.
  folder.resize(wcsnlen(folder.c_str(), folder.size()));
  return folder;
}

}  // namespace

std::wstring Folder() {
  for (const Record& record : kRecords) {
    std::wstring folder = Read(record);
    // A record that is present but empty counts as absent, so the next one still gets its turn.
    if (folder.empty()) continue;
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return folder;
  }
  return {};
}

}  // namespace kestrane::pawnio_install
