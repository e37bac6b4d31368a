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

// Once the engine holds `name`: stores and saves it as the active model, unless the
// configuration is poisoned or a client has set the active model outright since the
// activation was asked for.
void store_loaded_model(config::AppState& state, const std::string& name, std::uint64_t edits_when_asked) {
  auto lock = state.lock();
  if (lock.poisoned() || lock.active_model_edits() != edits_when_asked) return;
  lock.config().active_model = name;
  // A failed save leaves the new name in memory only.
  (void)config::save_config(lock.config());
}

// Puts the activation's load in line, with the device stored now. Done under the
// configuration, so that the place follows the order of the stored devices and of
// outright changes of the active model, and a deletion of the model sees it in line.
// Nothing when `stop` came first. The state outlives the load: the server holds it to the
// end.
std::optional<models::LoadSequence::Place> put_activation_in_line(config::AppState& state, const std::string& name,
                                                                  const std::stop_token& stop) {
  auto lock = state.lock(stop);
  if (!lock) return std::nullopt;
  const std::int32_t gpu_device = lock->config().gpu_device;
  const std::uint64_t edits = lock->active_model_edits();
  return models::ENGINE_LOAD_SEQUENCE.add(
      [&state, name, gpu_device, edits]() -> Status {
        // The name is stored once the model is in: a load that fails, or that never ends
        // because the process is killed, leaves the configuration as it was.
        Status status = stt::load_model(name, gpu_device);
        if (status) store_loaded_model(state, name, edits);
        return status;
      },
      name);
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
  std::optional<models::LoadSequence::Place> placed = put_activation_in_line(state, name, request.stop);
  if (!placed) return NoAnswer{};
  const std::optional<Status> loaded = models::ENGINE_LOAD_SEQUENCE.wait(std::move(*placed), request.stop);
  if (!loaded) return NoAnswer{};
  if (!*loaded) return error_reply(loaded->message());
  return status_reply(name, "activated");
}

RouteReply handle_delete_model(const RouteRequest& request) {
  config::AppState& state = request.state;
  const std::string& name = request.name;
  // Held to the removal: an activation of the model is either in line now, and may still
  // store it, or comes after the removal and finds no file.
  auto lock = state.lock(request.stop);
  if (!lock) return NoAnswer{};
  if (name == lock->config().active_model || models::ENGINE_LOAD_SEQUENCE.activation_in_line(name)) {
    return error_reply(kActiveModelUndeletable);
  }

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
