#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quellvox::stt {

// The first NVIDIA GPU as nvidia-smi describes it.
struct NvidiaGpuInfo {
  std::string name;
  std::uint32_t vram_mb = 0;  // 0 when the tool's memory field is not a number
  bool cuda = false;          // true exactly when vram_mb is not 0
  bool vulkan = true;

  bool operator==(const NvidiaGpuInfo&) const = default;
};

// Reads the standard output of `nvidia-smi --query-gpu=name,memory.total
// --format=csv,noheader,nounits`: its first line "<name>, <MiB>". Absent when there is
// no such line.
std::optional<NvidiaGpuInfo> parse_nvidia_smi_output(std::string_view standard_output);

// Asks nvidia-smi about the first NVIDIA GPU: /usr/bin/nvidia-smi when that exists,
// else the one found in PATH. Blocks while the tool runs, for 10 s at most. Absent when
// the tool cannot be started, does not end within those 10 s (it is killed with what it
// started), exits with a code other than 0, or prints no usable line.
std::optional<NvidiaGpuInfo> detect_nvidia_gpu();

// The process-wide answer of detect_nvidia_gpu, asked for once: the first reader runs
// the query, readers arriving meanwhile wait for it, later readers get the stored
// answer, absent or not, without running anything.
class NvidiaGpuInfoCell {
 public:
  std::optional<NvidiaGpuInfo> get();

 private:
  std::once_flag once_;
  std::optional<NvidiaGpuInfo> info_;
};

extern NvidiaGpuInfoCell NVIDIA_GPU_INFO;

}  // namespace quellvox::stt
