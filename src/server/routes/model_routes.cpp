#include "server/routes/model_routes.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "config/config_store.h"
#include "models/download_task.h"
#include "models/load_sequence.h"
#include "models/model_catalog.h"
#include "models/model_listing.h"
#include "platform/file_status.h"
#include "platform/os_error.h"
#include "server/framework/json_reply.h"
#include "server/routes/model_listing_text.h"
#include "stt/speech_engine.h"

namespace quellvox::server {
namespace {

constexpr const char* kActiveModelUndeletable = "활성 모델은 삭제할 수 없습니다.";
constexpr const char* kModelFileMissing = "모델 파일을 찾을 수 없습니다.";

nlohmann::json error_reply(const std::string& message) { return {{"error", message}}; }

nlohmann::json status_reply(const std::string& name, const char* status) {
  return {{"model", name}, {"status", status}};
}

// What an activation stored, and what it found there.
struct StoredActivation {
  std::string previous;
  std::int32_t gpu_device = 0;
  models::LoadSequence::Ticket ticket = 0;
};

// Stores and saves `name` as the active model, unless the configuration is poisoned, and
// reads the device to load it on. Nothing when `stop` came first: nothing is changed then.
std::optional<StoredActivation> store_activation(config::AppState& state, const std::string& name,
                                                 const std::stop_token& stop) {
  auto lock = state.lock(stop);
  if (!lock) return std::nullopt;
  StoredActivation stored{lock->config().active_model, lock->config().gpu_device,
                          // Taken while the name is stored, so tickets follow the order of the stored names.
                          models::ENGINE_LOAD_SEQUENCE.take_ticket()};
  if (!lock->poisoned()) {
    lock->config().active_model = name;
    // A failed save leaves the new name in memory only; the load goes ahead all the same.
    (void)config::save_config(lock->config());
  }
  return stored;
}

// After a load that failed or never ran: the active model is again what it was, unless
// another change has replaced `name` meanwhile.
void restore_active_model(config::AppState& state, const std::string& name, const std::string& previous) {
  auto lock = state.lock();
  if (lock.poisoned() || lock.config().active_model != name) return;
  lock.config().active_model = previous;
  (void)config::save_config(lock.config());
}

}  // namespace

JsonText handle_list_models(const RouteRequest&) {
  auto listing = models::list_models();
  if (!listing) return {json_text(error_reply(listing.message()))};
  return {model_listing_text(*listing)};
}

nlohmann::json handle_download_model(const RouteRequest& request) {
  models::start_download_task(request.name);
  return status_reply(request.name, "downloading");
}

RouteReply handle_activate_model(const RouteRequest& request) {
  config::AppState& state = request.state;
  const std::string& name = request.name;
  // A name that cannot load is never stored: the configuration would outlive the request
  // with a model that is not there.
  if (Result<std::filesystem::path> file = stt::find_model_file(name); !file) return error_reply(file.message());
  std::optional<StoredActivation> stored = store_activation(state, name, request.stop);
  if (!stored) return NoAnswer{};
  const std::optional<Status> loaded = models::ENGINE_LOAD_SEQUENCE.run(
      stored->ticket, request.stop, [&] { return stt::load_model(name, stored->gpu_device); });
  if (!loaded || !*loaded) restore_active_model(state, name, stored->previous);
  if (!loaded) return NoAnswer{};
  if (!*loaded) return error_reply(loaded->message());
  return status_reply(name, "activated");
}

nlohmann::json handle_delete_model(const RouteRequest& request) {
  config::AppState& state = request.state;
  const std::string& name = request.name;
  std::string active_model;
  {
    auto lock = state.lock();
    active_model = lock.config().active_model;
  }
  if (name == active_model) return error_reply(kActiveModelUndeletable);

  auto folder = config::models_dir();
  if (!folder) return error_reply(folder.message());
  // Only a catalogue name ever becomes a path.
  const models::ModelEntry* model = models::find_model(name);
  if (model == nullptr) return error_reply(kModelFileMissing);
  const std::filesystem::path file = *folder / model->filename;
  if (!platform::path_exists(file)) return error_reply(kModelFileMissing);

  if (::unlink(file.c_str()) != 0) return error_reply(platform::os_error_text(errno));
  return status_reply(name, "deleted");
}

}  // namespace quellvox::server
