#include "models/download_task.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "log/log.h"
#include "models/model_download.h"
#include "platform/os_error.h"

namespace quellvox::models {
namespace {

void log_outcome(std::string_view name, const Result<std::filesystem::path>& downloaded) {
  if (downloaded) {
    log::info(log::target::kServer, "Model {} downloaded to {}", name, downloaded->string());
  } else {
    log::error(log::target::kServer, "Failed to download model {}: {}", name, downloaded.message());
  }
}

}  // namespace

void start_download_task(std::string name, DownloadSource source) {
  auto start = claim_download(name);
  if (!start) return log_outcome(name, std::move(start).error());
  if (auto* present = std::get_if<std::filesystem::path>(&*start)) return log_outcome(name, std::move(*present));
  if (std::holds_alternative<DownloadInFlight>(*start)) {
    // Not a failure: the download this request asks for goes on, and logs its own end.
    return log::info(log::target::kServer, "Model {} is already being downloaded", name);
  }
  try {
    // A thread that cannot start drops the claim with its job, so the model stays free.
    std::thread([name, source = std::move(source), download = std::get<ClaimedDownload>(std::move(*start))]() mutable {
      log_outcome(name, run_claimed_download(source, std::move(download)));
    }).detach();
  } catch (const std::system_error& failure) {
    log_outcome(name, Error{platform::os_error_text(failure.code())});
  }
}

}  // namespace quellvox::models
