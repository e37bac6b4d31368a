#pragma once

#include <chrono>
#include <string>

namespace quellvox::models {

// Where a download fetches model files from, and how long its client may take.
struct DownloadSource {
  std::string base_url;  // the repository folder, without a trailing "/"
  std::chrono::milliseconds total_deadline{std::chrono::seconds(1800)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
};

// The model repository the program was built with.
DownloadSource model_repository();

}  // namespace quellvox::models
