/*
 * Serves the health and GPU listing routes. The health handler holds the configuration lock while
 * it reads the process-wide NVIDIA information and waits for the engine's loaded state, then adds
 * a hardware summary. The GPU handler serializes a fresh device listing and touches no state.
 */
#include "server/routes/health_routes.h"

#include <optional>

#include "stt/ggml_backends.h"
#include "stt/gpu_listing.h"
#include "stt/nvidia_gpu.h"
#include "stt/speech_engine.h"

namespace quellvox::server {
namespace {

constexpr const char* kVersion = "1.1.0";

nlohmann::json hardware(const std::optional<stt::NvidiaGpuInfo>& nvidia) {
  // Read once and used twice. Vulkan counts as available only when the build carries it, and the
  // && skips the device probe when it does not.
  const bool vulkan_build = stt::build_carries_backend(stt::kVulkanBackend);
  return {
      {"gpu", nvidia ? nlohmann::json(nvidia->name) : nlohmann::json(nullptr)},
      {"vram_mb", nvidia ? nlohmann::json(nvidia->vram_mb) : nlohmann::json(nullptr)},
      {"cuda_available", nvidia && nvidia->cuda},
      {"vulkan_available", vulkan_build && stt::backend_finds_device(stt::kVulkanBackend)},
      {"cuda_build", stt::build_carries_backend(stt::kCudaBackend)},
      {"vulkan_build", vulkan_build},
  };
}

}  // namespace

RouteReply handle_health(const RouteRequest& request) {
  auto lock = request.state.lock(request.stop);
  if (!lock) return NoAnswer{};
  const std::optional<stt::NvidiaGpuInfo> nvidia = stt::NVIDIA_GPU_INFO.get();
  nlohmann::json reply = {{"status", "ok"}, {"version", kVersion}};
  // This wait happens while the configuration lock is held. Nullopt means the client left during
  // the wait, so nothing is sent.
  const std::optional<bool> ready = stt::is_model_loaded(request.stop);
  if (!ready) return NoAnswer{};
  // Model and language come from the same locked configuration, so they always belong together.
  reply["stt"] = {{"ready", *ready}, {"model", lock->config().active_model}, {"language", lock->config().language}};
  reply["hardware"] = hardware(nvidia);
  return reply;
}

nlohmann::json handle_list_gpus(const RouteRequest&) {
  nlohmann::json devices = nlohmann::json::array();
  for (const stt::GpuDevice& device : stt::list_gpus()) devices.push_back(stt::serialize_gpu_device(device));
  return {{"gpus", std::move(devices)}};
}

}  // namespace quellvox::server
