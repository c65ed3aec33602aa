// SPDX-License-Identifier: MIT
// Where the library looks for its port driver. This process never links the
// library, so no driver is loaded in it before the test.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {
fs::path BuiltLibraryDir() { return fs::path(KESTRANE_LIBRARY_DIR); }

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef KESTRANE_SANITIZE
    GTEST_SKIP() << "the sanitizer's dlopen interceptor hides the caller's run path";
#endif
  }
};
}  // namespace

// A copy of the library with no driver beside it, started from a directory
// that holds a driver: the driver is not taken from the current directory.
TEST_F(Loader, DriverIsNeverTakenFromTheCurrentDirectory) {
  ASSERT_EQ(std::getenv("LD_LIBRARY_PATH"), nullptr) << "run without LD_LIBRARY_PATH";
  const fs::path root = fs::temp_directory_path() / ("kestrane-loader-" + std::to_string(getpid()));
  fs::create_directories(root / "lib");
  fs::create_directories(root / "cwd");
  fs::copy_file(BuiltLibraryDir() / "libKestrane_Gsensor.so.1", root / "lib" / "libKestrane_Gsensor.so.1");
  fs::copy_file(BuiltLibraryDir() / "libinpoutx64.so", root / "cwd" / "libinpoutx64.so");
  const fs::path previous = fs::current_path();
  fs::current_path(root / "cwd");

  void* library = dlopen((root / "lib" / "libKestrane_Gsensor.so.1").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto initial = reinterpret_cast<int (*)()>(dlsym(library, "Library_Initial"));
  auto read = reinterpret_cast<int (*)(uint8_t, uint8_t*)>(dlsym(library, "G_Sensor_Read"));
  ASSERT_NE(initial, nullptr);
  EXPECT_EQ(initial(), 0);
  uint8_t value = 0x77;
  EXPECT_EQ(read(5, &value), 0);  // not bound comes before the access rule
  EXPECT_EQ(value, 0x77);
  dlclose(library);

  fs::current_path(previous);
  fs::remove_all(root);
}

// The same library beside its driver binds through its own run path.
TEST_F(Loader, DriverBesideTheLibraryIsFound) {
  void* library = dlopen((BuiltLibraryDir() / "libKestrane_Gsensor.so.1").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto initial = reinterpret_cast<int (*)()>(dlsym(library, "Library_Initial"));
  EXPECT_EQ(initial(), 1);
  dlclose(library);
}
