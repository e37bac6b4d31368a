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

// An activation's place among the loads, with what it noted when it took it.
struct PlacedActivation {
  models::LoadSequence::Ticket ticket;
  std::int32_t gpu_device;
  std::uint64_t active_model_edits;
};

// Takes the activation's place in line and reads the device to load on. Nothing when
// `stop` came first.
std::optional<PlacedActivation> take_place(config::AppState& state, const std::stop_token& stop) {
  auto lock = state.lock(stop);
  if (!lock) return std::nullopt;
  // Taken under the configuration, so the places follow the order of the stored devices.
  return PlacedActivation{models::ENGINE_LOAD_SEQUENCE.take_ticket(), lock->config().gpu_device,
                          lock->active_model_edits()};
}

// Once the engine holds `name`: stores and saves it as the active model, unless the
// configuration is poisoned or a client has set the active model outright since the
// activation took its place.
void store_loaded_model(config::AppState& state, const std::string& name, std::uint64_t edits_at_placing) {
  auto lock = state.lock();
  if (lock.poisoned() || lock.active_model_edits() != edits_at_placing) return;
  lock.config().active_model = name;
  // A failed save leaves the new name in memory only.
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
  std::optional<PlacedActivation> placed = take_place(state, request.stop);
  if (!placed) return NoAnswer{};
  // The name is stored at the load's turn, once the model is in: a load that fails, or
  // that never ends because the process is killed, leaves the configuration as it was.
  const std::optional<Status> loaded =
      models::ENGINE_LOAD_SEQUENCE.run(std::move(placed->ticket), request.stop, [&]() -> Status {
        Status status = stt::load_model(name, placed->gpu_device);
        if (status) store_loaded_model(state, name, placed->active_model_edits);
        return status;
      });
  if (!loaded) return NoAnswer{};
  if (!*loaded) return error_reply(loaded->message());
  return status_reply(name, "activated");
}

RouteReply handle_delete_model(const RouteRequest& request) {
  config::AppState& state = request.state;
  const std::string& name = request.name;
  std::string active_model;
  {
    auto lock = state.lock(request.stop);
    if (!lock) return NoAnswer{};
    active_model = lock->config().active_model;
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
