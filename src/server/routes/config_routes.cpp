#include "server/routes/config_routes.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "config/app_config_json.h"
#include "config/config_store.h"
#include "models/load_sequence.h"
#include "server/auto_start/auto_start.h"
#include "stt/speech_engine.h"

namespace quellvox::server {
namespace {

// The member `key` of an object body when it has the JSON type `type`.
const nlohmann::json* member(const nlohmann::json& body, const char* key, nlohmann::json::value_t type) {
  if (!body.is_object()) return nullptr;
  const auto found = body.find(key);
  if (found == body.end() || found->type() != type) return nullptr;
  return &*found;
}

std::optional<std::string> string_member(const nlohmann::json& body, const char* key) {
  const nlohmann::json* value = member(body, key, nlohmann::json::value_t::string);
  if (value == nullptr) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> bool_member(const nlohmann::json& body, const char* key) {
  const nlohmann::json* value = member(body, key, nlohmann::json::value_t::boolean);
  if (value == nullptr) return std::nullopt;
  return value->get<bool>();
}

// "gpu_device" written as an integer that fits 64 signed bits; the device is its low
// 32 bits as a signed number (4294967297 is 1, 2147483648 is -2147483648). The reader
// keeps a non-negative integer unsigned and a negative one signed.
std::optional<std::int32_t> gpu_device_member(const nlohmann::json& body) {
  std::uint64_t bits = 0;
  if (const nlohmann::json* value = member(body, "gpu_device", nlohmann::json::value_t::number_unsigned)) {
    bits = value->get<std::uint64_t>();
    if (bits > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  } else if (const nlohmann::json* signed_value =
                 member(body, "gpu_device", nlohmann::json::value_t::number_integer)) {
    bits = static_cast<std::uint64_t>(signed_value->get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

// Loads the active model on the stored device, both as they are at the reload's turn.
Status reload_active_model(config::AppState& state) {
  const config::ActiveModel active = state.active_model();
  return stt::load_model(active.name, active.gpu_device);
}

// Stores and saves a new device and puts the engine's reload in line; returns the
// reload's place. The state outlives the reload: the server holds it to the end.
models::LoadSequence::Place store_gpu_device(config::AppState& state, config::AppState::Lock& lock,
                                             std::int32_t gpu_device) {
  lock.config().gpu_device = gpu_device;
  // A failed save leaves the new device in memory only; the reload goes ahead all the same.
  (void)config::save_config(lock.config());
  // Put in line while the device is stored, so that the reload comes after every load that
  // noted an older device.
  return models::ENGINE_LOAD_SEQUENCE.add_reload([&state] { return reload_active_model(state); });
}

// Language, then auto-start with its registration, then the active model, then the
// file. No model is loaded.
void apply_general_update(config::AppState::Lock& lock, const nlohmann::json& body) {
  config::AppConfig& settings = lock.config();
  if (auto language = string_member(body, "language")) settings.language = std::move(*language);
  if (auto auto_start = bool_member(body, "auto_start")) {
    const bool changed = settings.auto_start != *auto_start;
    settings.auto_start = *auto_start;
    if (changed) set_auto_start(*auto_start);
  }
  if (auto active_model = string_member(body, "active_model")) {
    settings.active_model = std::move(*active_model);
    ++lock.active_model_edits();
  }
  (void)config::save_config(settings);
}

}  // namespace

RouteReply handle_get_config(const RouteRequest& request) {
  auto lock = request.state.lock(request.stop);
  if (!lock) return NoAnswer{};
  return config::serialize_app_config(lock->config());
}

RouteReply handle_update_config(const RouteRequest& request) {
  config::AppState& state = request.state;
  const nlohmann::json& body = request.body;
  std::optional<config::AppState::Lock> lock = state.lock(request.stop);
  if (!lock) return NoAnswer{};
  const std::optional<std::int32_t> gpu_device = gpu_device_member(body);
  if (gpu_device && *gpu_device != lock->config().gpu_device) {
    models::LoadSequence::Place reload = store_gpu_device(state, *lock, *gpu_device);
    lock.reset();
    // The reply waits for the reload, or for a later device change's that took its place;
    // its outcome is not reported, and a failed load leaves the engine with the model it
    // held. The reload runs whether the client stays or not.
    if (!models::ENGINE_LOAD_SEQUENCE.wait(std::move(reload), request.stop)) return NoAnswer{};
    return nlohmann::json{{"gpu_reloaded", true}, {"status", "updated"}};
  }
  // The other keys, under the same hold of the configuration.
  apply_general_update(*lock, body);
  return nlohmann::json{{"status", "updated"}};
}

}  // namespace quellvox::server
