// SPDX-License-Identifier: MIT
// The shared device on Windows: a file in the user's temporary folder, mapped
// as a named file mapping in the session's Local\ namespace, with a named
// mutex beside it. A mutex whose owner died is handed on as abandoned, and the
// step that owner left half done never became the device.
#include <windows.h>

#include "device_store.h"
#include "shared_layout.h"

namespace kestrane::driver {

namespace {

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string Failed(const std::string& what) {
  return "cannot " + what + " (Windows error " + std::to_string(GetLastError()) + ")";
}

class WindowsSharedStore : public DeviceStore {
 public:
  WindowsSharedStore(HANDLE mutex, HANDLE file, HANDLE mapping, SharedLayout* layout)
      : mutex_(mutex), file_(file), mapping_(mapping), layout_(layout) {}
  ~WindowsSharedStore() override {
    UnmapViewOfFile(layout_);
    CloseHandle(mapping_);
    CloseHandle(file_);
    CloseHandle(mutex_);
  }
  WindowsSharedStore(const WindowsSharedStore&) = delete;
  WindowsSharedStore& operator=(const WindowsSharedStore&) = delete;

  void Access(const std::function<void(SimDevice&)>& step) override {
    WaitForSingleObject(mutex_, INFINITE);  // WAIT_ABANDONED also gives us the mutex
    CommitStep(*layout_, step);
    ReleaseMutex(mutex_);
  }

 private:
  HANDLE mutex_, file_, mapping_;
  SharedLayout* layout_;
};

// Opens the file, sized for this version, and maps it. Call with the mutex held.
std::unique_ptr<DeviceStore> MapDevice(HANDLE mutex, const std::string& name, std::string* reason) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) {
    *reason = Failed("find the temporary folder");
    return nullptr;
  }
  const std::wstring path = std::wstring(temp) + L"kestrane-gsensor-" + Wide(name);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *reason = Failed("open the simulated device's file in %TEMP%");
    return nullptr;
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  const bool right_size = static_cast<uint64_t>(size.QuadPart) == sizeof(SharedLayout);
  if (!right_size) {
    LARGE_INTEGER wanted{};
    wanted.QuadPart = sizeof(SharedLayout);
    if (!SetFilePointerEx(file, wanted, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
      *reason = Failed("resize the simulated device's file; close the programs that still use it");
      CloseHandle(file);
      return nullptr;
    }
  }
  const std::wstring object = L"Local\\kestrane-gsensor-" + Wide(name);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, sizeof(SharedLayout), object.c_str());
  void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedLayout)) : nullptr;
  if (view == nullptr) {
    *reason = Failed("map the simulated device");
    if (mapping) CloseHandle(mapping);
    CloseHandle(file);
    return nullptr;
  }
  auto* layout = static_cast<SharedLayout*>(view);
  if (!right_size || !IsCurrent(*layout, sizeof(SharedLayout))) {
    ZeroMemory(layout, sizeof(SharedLayout));
    Initialise(*layout);
  }
  return std::make_unique<WindowsSharedStore>(mutex, file, mapping, layout);
}

}  // namespace

std::unique_ptr<DeviceStore> OpenSharedStore(const std::string& device_name, std::string* reason) {
  const std::string name = SharedObjectName(device_name);
  const std::wstring lock_name = L"Local\\kestrane-gsensor-" + Wide(name) + L"-lock";
  HANDLE mutex = CreateMutexW(nullptr, FALSE, lock_name.c_str());
  if (mutex == nullptr) {
    *reason = Failed("create the simulated device's lock");
    return nullptr;
  }
  WaitForSingleObject(mutex, INFINITE);
  auto store = MapDevice(mutex, name, reason);
  ReleaseMutex(mutex);
  if (!store) CloseHandle(mutex);
  return store;
}

}  // namespace kestrane::driver
