// SPDX-License-Identifier: MIT
// The shared device on Windows: a file in the user's temporary folder, mapped
// as a named file mapping in the session's Local\ namespace. A named mutex
// beside it guards opening and making the device; each access takes the lock
// word inside the mapping instead, which costs no call into the kernel (a
// named mutex costs one per access, under Wine a round trip to its server of
// some 40 us, a tenth of a transaction's bus time).
#include <windows.h>
// windows.h first: these need its types.
#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "device_store.h"
#include "shared_layout.h"
#include "shared_store.h"

namespace kestrane::driver {

namespace {

constexpr const wchar_t* kPrefix = L"kestrane-gsensor-";
// Windows drops a trailing dot from a file name: the suffix keeps "abc." apart from "abc".
constexpr const wchar_t* kFileSuffix = L".dev";

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string Narrow(const std::wstring& wide) {
  std::string text;
  for (const wchar_t ch : wide) text += ch < 0x80 ? static_cast<char>(ch) : '?';
  return text;
}

std::string Failed(const std::string& what) {
  return "cannot " + what + " (Windows error " + std::to_string(GetLastError()) + ")";
}

// A SID as text ("S-1-5-21-..."), for a message.
std::string SidText(PSID sid) {
  LPSTR text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return "an unknown account";
  std::string result = text;
  LocalFree(text);
  return result;
}

// One piece of this process's token, as Windows returns it.
std::vector<BYTE> TokenPart(TOKEN_INFORMATION_CLASS part) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, part, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(token, part, buffer.data(), size, &size)) buffer.clear();
  CloseHandle(token);
  return buffer;
}

// Another user must not be able to plant the device for this one: the file
// must belong to this user, or to the owner this user's new files get (an
// elevated administrator's files belong to the Administrators group).
bool OwnedByThisUser(HANDLE file, const std::string& path, std::string* reason) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    *reason = Failed("read the owner of " + path);
    return false;
  }
  const std::vector<BYTE> user = TokenPart(TokenUser);
  const std::vector<BYTE> default_owner = TokenPart(TokenOwner);
  const bool ours =
      owner != nullptr &&
      ((!user.empty() && EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) ||
       (!default_owner.empty() &&
        EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(default_owner.data())->Owner)));
  if (!ours) {
    *reason =
        path + " belongs to " + (owner ? SidText(owner) : std::string("no account")) +
        ", not to this user: have it removed, or use KESTRANE_SIM_DEVICE=private, or set TEMP to a folder of "
        "your own";
  }
  LocalFree(descriptor);
  return ours;
}

class WindowsSharedStore : public SharedStore {
 public:
  WindowsSharedStore(HANDLE file, HANDLE mapping, SharedLayout* layout, const std::string& path)
      : SharedStore(layout, path), file_(file), mapping_(mapping) {}
  ~WindowsSharedStore() override {
    UnmapViewOfFile(layout());
    CloseHandle(mapping_);
    CloseHandle(file_);
  }
  WindowsSharedStore(const WindowsSharedStore&) = delete;
  WindowsSharedStore& operator=(const WindowsSharedStore&) = delete;

 protected:
  // Windows refuses to cut short a file that is mapped.
  bool MappingUsable(std::string* /*why*/) override { return true; }

 private:
  HANDLE file_, mapping_;
};

// Opens the file, sized for this version, and maps it. Call with the mutex held.
std::unique_ptr<DeviceStore> MapDevice(const std::string& name, std::string* reason) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) {
    *reason = Failed("find the temporary folder");
    return nullptr;
  }
  const std::wstring path = std::wstring(temp) + kPrefix + Wide(name) + kFileSuffix;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *reason = Failed("open the simulated device's file " + Narrow(path));
    return nullptr;
  }
  if (!OwnedByThisUser(file, Narrow(path), reason)) {
    CloseHandle(file);
    return nullptr;
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  const bool right_size = static_cast<uint64_t>(size.QuadPart) == sizeof(SharedLayout);
  if (!right_size) {
    LARGE_INTEGER wanted{};
    wanted.QuadPart = sizeof(SharedLayout);
    if (!SetFilePointerEx(file, wanted, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
      *reason = Failed("size the simulated device's file " + Narrow(path));
      CloseHandle(file);
      return nullptr;
    }
  }
  const std::wstring object = std::wstring(L"Local\\") + kPrefix + Wide(name);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, sizeof(SharedLayout), object.c_str());
  void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedLayout)) : nullptr;
  if (view == nullptr) {
    *reason = Failed("map the simulated device");
    if (mapping) CloseHandle(mapping);
    CloseHandle(file);
    return nullptr;
  }
  auto* layout = static_cast<SharedLayout*>(view);
  // The version is in the name, so a device found wrong here was damaged, not
  // made by another version that may still be using it.
  std::string why;
  if (!IsCurrent(*layout, sizeof(SharedLayout), &why)) {
    if (right_size) Report(Narrow(path) + " " + why + "; it is replaced by a sensor at power-on");
    ZeroMemory(layout, sizeof(SharedLayout));
    Initialise(*layout);
  }
  return std::make_unique<WindowsSharedStore>(file, mapping, layout, Narrow(path));
}

}  // namespace

std::unique_ptr<DeviceStore> OpenSharedStore(const std::string& device_name, std::string* reason) {
  const std::string name = SharedObjectName(device_name);
  // "open-" keeps the mutex's name apart from every device's ("sim-...").
  const std::wstring lock_name = std::wstring(L"Local\\") + kPrefix + L"open-" + Wide(name);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, lock_name.c_str());
  if (mutex == nullptr) {
    *reason = Failed("create the simulated device's lock");
    return nullptr;
  }
  WaitForSingleObject(mutex, INFINITE);  // WAIT_ABANDONED: its holder died; the mutex is ours
  auto store = MapDevice(name, reason);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return store;
}

}  // namespace kestrane::driver
