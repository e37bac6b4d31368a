#include "models/download_task.h"

#include <system_error>
#include <thread>

#include "log/log.h"
#include "models/model_download.h"
#include "platform/os_error.h"

namespace quellvox::models {
namespace {

void log_download_failure(std::string_view name, std::string_view reason) {
  log::error(log::target::kServer, "Failed to download model {}: {}", name, reason);
}

}  // namespace

void run_download_task(std::string_view name, const DownloadSource& source) {
  auto downloaded = download_model_from(source, name);
  if (downloaded) {
    log::info(log::target::kServer, "Model {} downloaded to {}", name, downloaded->string());
  } else {
    log_download_failure(name, downloaded.message());
  }
}

void start_download_task(std::string name) {
  try {
    // The thread gets its own copy, so the name is still there to log if it cannot start.
    std::thread([name] { run_download_task(name); }).detach();
  } catch (const std::system_error& failure) {
    log_download_failure(name, platform::os_error_text(failure.code()));
  }
}

}  // namespace quellvox::models
