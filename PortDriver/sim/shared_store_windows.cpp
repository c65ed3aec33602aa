// SPDX-License-Identifier: MIT
// The shared device on Windows: a file in the user's temporary folder, mapped
// as a named file mapping in the session's Local\ namespace. A named mutex
// beside it guards opening and making the device; each access takes a lock
// word inside the mapping instead, which costs no call into the kernel (a
// named mutex costs one per access, under Wine a round trip to its server of
// some 40 us, a tenth of a transaction's bus time).
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "device_store.h"
#include "shared_layout.h"

namespace kestrane::driver {

namespace {

using LockWord = std::atomic<uint64_t>;  // 0: free; else the holder's ProcessToken
static_assert(sizeof(LockWord) <= sizeof(SharedLayout::lock) && LockWord::is_always_lock_free);
constexpr unsigned kSpinsBetweenChecks = 64;

// A process id with the low half of the process's creation time: an id that
// Windows has given to a new process since does not pass for the old holder.
uint64_t ProcessToken(DWORD pid, HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(process, &created, &exited, &kernel, &user);
  return (static_cast<uint64_t>(pid) << 32) | created.dwLowDateTime;
}

uint64_t OwnToken() {
  static const uint64_t token = ProcessToken(GetCurrentProcessId(), GetCurrentProcess());
  return token;
}

bool HolderAlive(uint64_t token) {
  HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(token >> 32));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;  // there, if not ours to look at
  const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT &&
                     ProcessToken(static_cast<DWORD>(token >> 32), process) == token;
  CloseHandle(process);
  return alive;
}

// Taken by compare-and-swap; a holder that has died is taken over, and the
// step it left half done never became the device.
void Lock(LockWord& word) {
  const uint64_t mine = OwnToken();
  for (unsigned spins = 1;; ++spins) {
    uint64_t held = 0;
    if (word.compare_exchange_weak(held, mine, std::memory_order_acquire)) return;
    if (held == 0 || spins % kSpinsBetweenChecks != 0) {
      YieldProcessor();
      continue;
    }
    if (held != mine && !HolderAlive(held) &&
        word.compare_exchange_strong(held, mine, std::memory_order_acquire)) {
      return;
    }
    SwitchToThread();
  }
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string Failed(const std::string& what) {
  return "cannot " + what + " (Windows error " + std::to_string(GetLastError()) + ")";
}

class WindowsSharedStore : public DeviceStore {
 public:
  WindowsSharedStore(HANDLE file, HANDLE mapping, SharedLayout* layout)
      : file_(file), mapping_(mapping), layout_(layout) {}
  ~WindowsSharedStore() override {
    UnmapViewOfFile(layout_);
    CloseHandle(mapping_);
    CloseHandle(file_);
  }
  WindowsSharedStore(const WindowsSharedStore&) = delete;
  WindowsSharedStore& operator=(const WindowsSharedStore&) = delete;

  void Access(const std::function<void(SimDevice&)>& step) override {
    auto& word = *reinterpret_cast<LockWord*>(layout_->lock);
    Lock(word);
    CommitStep(*layout_, step);
    word.store(0, std::memory_order_release);
  }

 private:
  HANDLE file_, mapping_;
  SharedLayout* layout_;
};

// Opens the file, sized for this version, and maps it. Call with the mutex held.
std::unique_ptr<DeviceStore> MapDevice(const std::string& name, std::string* reason) {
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
  return std::make_unique<WindowsSharedStore>(file, mapping, layout);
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
  WaitForSingleObject(mutex, INFINITE);  // WAIT_ABANDONED: its holder died; the mutex is ours
  auto store = MapDevice(name, reason);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return store;
}

}  // namespace kestrane::driver
