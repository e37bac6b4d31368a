#pragma once

namespace quellvox::stt {

// The graphics backends a build of ggml may carry, by their registry names.
inline constexpr const char* kCudaBackend = "CUDA";
inline constexpr const char* kVulkanBackend = "Vulkan";

// Whether this build carries ggml's backend `name`.
bool build_carries_backend(const char* name);

// Whether this build carries the backend and it finds at least one device. The first
// call for a backend lets it set up its driver connection.
bool backend_finds_device(const char* name);

}  // namespace quellvox::stt
