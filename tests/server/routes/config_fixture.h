#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "config/app_config.h"
#include "support/curl_client.h"
#include "support/program_fixture.h"

namespace quellvox::testing {

// The real program, whose configuration a test changes through POST "/config" and reads
// back through GET "/config" and from the config.json it leaves. Its XDG configuration
// folder, where the autostart entry goes, is a temporary one too.
class ConfigFixture : public ProgramFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The defaults on the test's port: what config.json holds unless the test writes it.
  config::AppConfig initial_config() const;
  void write_config(const config::AppConfig& settings) const;

  CurlAnswer post_config(const std::string& body, const std::string& content_type = "application/json") const;
  // GET "/config" as JSON; a failed test when the answer is not a 200 JSON reply.
  nlohmann::json get_config() const;
  // config.json read by the program's own reader, in the JSON form of GET "/config";
  // null when the file does not read as a configuration.
  nlohmann::json saved_config() const;

  std::filesystem::path autostart_entry() const;
};

}  // namespace quellvox::testing
