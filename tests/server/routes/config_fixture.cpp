/*
 * Sets up the real program with its XDG configuration folder under the test's temporary root. It
 * also gives tests helpers that write config.json, POST and GET "/config" over HTTP/1 with curl,
 * and read config.json back through the program's own reader. SetUp exports XDG_CONFIG_HOME, and
 * the program started afterwards inherits it, so autostart_entry() names where that program puts
 * the entry.
 */
#include "config_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "config/app_config_json.h"

namespace quellvox::testing {

void ConfigFixture::SetUp() {
  ProgramFixture::SetUp();
  // The overwrite flag 1 replaces any XDG_CONFIG_HOME inherited from the test runner's
  // environment.
  setenv("XDG_CONFIG_HOME", (root() / "xdg-config").c_str(), 1);
}

void ConfigFixture::TearDown() {
  ProgramFixture::TearDown();
  // Unset after the base teardown, so a later test in the same process does not inherit this
  // test's folder.
  unsetenv("XDG_CONFIG_HOME");
}

config::AppConfig ConfigFixture::initial_config() const {
  config::AppConfig settings = config::default_app_config();
  settings.port = port_;
  return settings;
}

void ConfigFixture::write_config(const config::AppConfig& settings) const {
  write_file(config_file(), config::write_config_text(settings));
}

CurlAnswer ConfigFixture::post_config(const std::string& body, const std::string& content_type) const {
  return curl_request(Protocol::Http1, port_, "POST", "/config",
                      {"-H", "Content-Type: " + content_type, "--data-binary", body});
}

nlohmann::json ConfigFixture::get_config() const {
  const CurlAnswer answer = curl_request(Protocol::Http1, port_, "GET", "/config");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.status, 200u);
  EXPECT_EQ(answer.header("content-type"), "application/json");
  return nlohmann::json::parse(answer.body, nullptr, false);
}

nlohmann::json ConfigFixture::saved_config() const {
  auto saved = config::deserialize_app_config(read_file(config_file()));
  // A file that does not deserialize gives JSON null, which equals no served object, so a
  // comparison fails instead of the test dereferencing an empty result.
  if (!saved) return nullptr;
  return config::serialize_app_config(*saved);
}

std::filesystem::path ConfigFixture::autostart_entry() const {
  return root() / "xdg-config" / "autostart" / "com.quellvox.desktop.desktop";
}

}  // namespace quellvox::testing
