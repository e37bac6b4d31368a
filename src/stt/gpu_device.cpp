/*
 * Turns one GpuDevice into a JSON object with one key per field.
 */
#include "stt/gpu_device.h"

namespace quellvox::stt {

nlohmann::json serialize_gpu_device(const GpuDevice& device) {
  return {{"index", device.index}, {"name", device.name}, {"vram_mb", device.vram_mb}, {"device_type", device.device_type}};
}

}  // namespace quellvox::stt
