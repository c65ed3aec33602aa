// SPDX-License-Identifier: MIT
// Where Kestrane_Gsensor.dll looks for its driver, through the Windows loader.
// This program lives in a folder without a driver and loads the DLL by full
// path, so the only driver it can get is one the DLL's own search found.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path ProgramFolder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

// The build puts the DLLs in bin/, beside this program's own folder.
fs::path BuiltFolder() { return ProgramFolder().parent_path() / "bin"; }

std::optional<fs::path> LoadedDriver() {
  const HMODULE driver = GetModuleHandleW(L"" KESTRANE_DRIVER_FILE);
  if (driver == nullptr) return std::nullopt;
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(driver, path, MAX_PATH);
  return fs::path(path);
}

// A scratch folder of the test's own, removed afterwards as far as it can be:
// a DLL that slept on a thread (the bus wait's timer) stays loaded until that
// thread ends, and its file with it.
struct Scratch {
  Scratch()
      : root(fs::temp_directory_path() / ("kestrane-loader-" + std::to_string(GetCurrentProcessId()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::create_directories(root);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path Put(const char* file, const char* folder) {
    fs::create_directories(root / folder);
    fs::copy_file(BuiltFolder() / file, root / folder / file, fs::copy_options::overwrite_existing);
    return root / folder / file;
  }
  fs::path root;
};

// Kestrane_Gsensor.dll loaded by full path, released and unloaded at the end.
struct Library {
  explicit Library(const fs::path& path) : module(LoadLibraryW(path.c_str())) {}
  ~Library() {
    if (module == nullptr) return;
    Export<void (*)()>("Library_Release")();
    FreeLibrary(module);
  }
  int Initial() { return Export<int (*)()>("Library_Initial")(); }
  template <typename Fn>
  Fn Export(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
  HMODULE module;
};

}  // namespace

TEST(Loader, DriverBesideTheLibraryIsFoundWhenTheProgramLivesElsewhere) {
  ASSERT_FALSE(fs::exists(ProgramFolder() / KESTRANE_DRIVER_FILE));
  Scratch scratch;
  const fs::path dll = scratch.Put(KESTRANE_LIBRARY_FILE, "lib");
  const fs::path driver = scratch.Put(KESTRANE_DRIVER_FILE, "lib");

  Library library(dll);
  ASSERT_NE(library.module, nullptr) << GetLastError();
  EXPECT_EQ(library.Initial(), 1);
  const auto loaded = LoadedDriver();
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(fs::equivalent(*loaded, driver)) << loaded->string();
}

TEST(Loader, DriverIsNeverTakenFromTheCurrentDirectoryOrPath) {
  ASSERT_FALSE(LoadedDriver()) << "an earlier test left the driver loaded";
  Scratch scratch;
  const fs::path dll = scratch.Put(KESTRANE_LIBRARY_FILE, "lib");
  const fs::path planted = scratch.Put(KESTRANE_DRIVER_FILE, "cwd");
  const fs::path previous = fs::current_path();
  fs::current_path(planted.parent_path());
  const std::wstring path_before = _wgetenv(L"PATH") ? _wgetenv(L"PATH") : L"";
  SetEnvironmentVariableW(L"PATH", (planted.parent_path().wstring() + L";" + path_before).c_str());

  {
    Library library(dll);
    ASSERT_NE(library.module, nullptr) << GetLastError();
    EXPECT_EQ(library.Initial(), 0);
    EXPECT_FALSE(LoadedDriver()) << LoadedDriver()->string();
  }

  SetEnvironmentVariableW(L"PATH", path_before.c_str());
  fs::current_path(previous);
}
