#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace quellvox::stt {

// One graphics device as listed to clients; `index` is what the configuration's
// gpu_device names.
struct GpuDevice {
  std::int32_t index = 0;
  std::string name;
  std::uint32_t vram_mb = 0;
  std::string device_type;  // "integrated", "discrete" or "cpu"

  bool operator==(const GpuDevice&) const = default;
};

// {"device_type":...,"index":...,"name":...,"vram_mb":...}
nlohmann::json serialize_gpu_device(const GpuDevice& device);

}  // namespace quellvox::stt
