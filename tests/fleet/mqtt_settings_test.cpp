// SPDX-License-Identifier: MIT
// The broker's address and the credentials, as the daemon takes them.
#include "mqtt_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace kestrane::fleet;

struct UrlCase {
  const char* url;
  bool valid;
  const char* host;
  uint16_t port;
  bool tls;
};

TEST(MqttUrl, IsReadOrRefusedWithItsForm) {
  const UrlCase cases[] = {
      {"mqtt://broker", true, "broker", 1883, false},
      {"mqtt://127.0.0.1:18830", true, "127.0.0.1", 18830, false},
      {"mqtts://broker.example/", true, "broker.example", 8883, true},
      {"mqtts://[::1]:9883", true, "::1", 9883, true},
      {"mqtt://[::1]", true, "::1", 1883, false},
      {"http://broker", false, "", 0, false},
      {"mqtt://", false, "", 0, false},
      {"mqtt://user:secret@broker", false, "", 0, false},
      {"mqtt://broker:0", false, "", 0, false},
      {"mqtt://broker:65536", false, "", 0, false},
      {"mqtt://broker:12x", false, "", 0, false},
      {"mqtt://broker/topic", false, "", 0, false},
      {"mqtt://[::1", false, "", 0, false},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    std::string why;
    const auto settings = ParseMqttUrl(c.url, &why);
    ASSERT_EQ(settings.has_value(), c.valid) << why;
    if (!c.valid) {
      EXPECT_NE(why.find("mqtt://HOST[:PORT]"), std::string::npos) << why;
      continue;
    }
    EXPECT_EQ(settings->host, c.host);
    EXPECT_EQ(settings->port, c.port);
    EXPECT_EQ(settings->tls, c.tls);
    EXPECT_TRUE(settings->topic_prefix.starts_with("kestrane/")) << settings->topic_prefix;
    EXPECT_TRUE(settings->topic_prefix.ends_with("/gsensor")) << settings->topic_prefix;
  }
  std::string why;
  ParseMqttUrl("mqtt://me:pw@broker", &why);
  EXPECT_NE(why.find("--mqtt-credentials"), std::string::npos) << why;
}

class Credentials : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/kestrane-credentials-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    unsetenv("CREDENTIALS_DIRECTORY");
    unsetenv(kMqttUsernameVariable);
    unsetenv(kMqttPasswordVariable);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path Write(const std::string& text, mode_t mode) {
    fs::path file = folder_ / "credentials";
    std::ofstream(file) << text;
    chmod(file.c_str(), mode);
    return file;
  }
  fs::path folder_;
};

TEST_F(Credentials, FromAFileOnlyItsOwnerReads) {
  MqttSettings settings;
  std::string why;
  ASSERT_TRUE(LoadMqttCredentials(Write("gsensor\r\nse cret\n", 0600), &settings, &why)) << why;
  EXPECT_EQ(settings.username, "gsensor");
  EXPECT_EQ(settings.password, "se cret");
  EXPECT_EQ(settings.credentials_from, (folder_ / "credentials").string());

  EXPECT_FALSE(LoadMqttCredentials(Write("gsensor\nsecret\n", 0644), &settings, &why));
  EXPECT_NE(why.find("chmod 600"), std::string::npos) << why;
  EXPECT_FALSE(LoadMqttCredentials(Write("", 0600), &settings, &why));
  EXPECT_NE(why.find("user name on its first line"), std::string::npos) << why;
}

TEST_F(Credentials, FromSystemdsCredentialThenTheEnvironment) {
  MqttSettings settings;
  std::string why;
  setenv(kMqttUsernameVariable, "from-env", 1);
  setenv(kMqttPasswordVariable, "env-secret", 1);
  ASSERT_TRUE(LoadMqttCredentials("", &settings, &why)) << why;
  EXPECT_EQ(settings.username, "from-env");
  EXPECT_EQ(settings.password, "env-secret");

  std::ofstream(folder_ / kMqttCredentialName) << "from-systemd\nsd-secret\n";
  setenv("CREDENTIALS_DIRECTORY", folder_.c_str(), 1);
  ASSERT_TRUE(LoadMqttCredentials("", &settings, &why)) << why;
  EXPECT_EQ(settings.username, "from-systemd");
  EXPECT_EQ(settings.password, "sd-secret");

  unsetenv("CREDENTIALS_DIRECTORY");
  unsetenv(kMqttUsernameVariable);
  MqttSettings none;
  EXPECT_FALSE(LoadMqttCredentials("", &none, &why));
  EXPECT_NE(why.find(kMqttUsernameVariable), std::string::npos) << why;
  unsetenv(kMqttPasswordVariable);
  ASSERT_TRUE(LoadMqttCredentials("", &none, &why)) << why;
  EXPECT_TRUE(none.username.empty());
}

}  // namespace
