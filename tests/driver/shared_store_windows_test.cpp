// SPDX-License-Identifier: MIT
// The shared sensor's file on Windows: one that another account owns is
// refused, as on Linux, rather than used for this user's device.
#include <windows.h>
// windows.h first: these need its types.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>

#include "device_store.h"
#include "shared_layout.h"

namespace kestrane::driver {
namespace {

// Where the store keeps a device: the user's temporary folder.
std::wstring DeviceFile(const std::string& device) {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  const std::string object = SharedObjectName(device);
  return std::wstring(temp) + L"kestrane-gsensor-" + std::wstring(object.begin(), object.end()) + L".dev";
}

TEST(WindowsSharedStore, AFileOfAnotherAccountIsRefused) {
  const std::string device = "owner-test-" + std::to_string(GetCurrentProcessId());
  const std::wstring path = DeviceFile(device);
  std::string reason;
  ASSERT_NE(OpenSharedStore(device, &reason), nullptr) << reason;

  // The built-in Users group: an account that is not this user.
  PSID other = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidA("S-1-5-32-545", &other));
  const DWORD set = SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                          OWNER_SECURITY_INFORMATION, other, nullptr, nullptr, nullptr);
  // Wine answers success but keeps the owner: the refusal is then not staged.
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor);
  const bool given_away = set == ERROR_SUCCESS && owner != nullptr && EqualSid(owner, other);
  LocalFree(descriptor);
  LocalFree(other);
  if (!given_away) {
    DeleteFileW(path.c_str());
    GTEST_SKIP() << "this system did not let the file be given to another account (error " << set << ")";
  }

  reason.clear();
  EXPECT_EQ(OpenSharedStore(device, &reason), nullptr);
  EXPECT_NE(reason.find("belongs to S-1-5-32-545, not to this user"), std::string::npos) << reason;
  DeleteFileW(path.c_str());
}

}  // namespace
}  // namespace kestrane::driver
