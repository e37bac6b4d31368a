#include "stt/nvidia_gpu.h"

#include <chrono>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/file_status.h"
#include "stt/tool_output.h"
#include "common/utf8.h"

namespace quellvox::stt {
namespace {

constexpr const char* kInstalledTool = "/usr/bin/nvidia-smi";
constexpr const char* kToolName = "nvidia-smi";
// A healthy tool answers in well under a second; one whose driver is in a bad state can
// hang for good, and the first GET "/health" waits for it with the configuration lock.
constexpr std::chrono::seconds kTimeLimit{10};

}  // namespace

NvidiaGpuInfoCell NVIDIA_GPU_INFO;

std::optional<NvidiaGpuInfo> parse_nvidia_smi_output(std::string_view standard_output) {
  const std::string text = utf8::decode_lossy(standard_output);
  const std::vector<std::string_view> lines = output_lines(utf8::trim_white_space(text));
  if (lines.empty()) return std::nullopt;
  const std::optional<LeadingPieces> pieces = leading_pieces(lines.front(), ", ");
  if (!pieces) return std::nullopt;
  NvidiaGpuInfo info;
  info.name = std::string(utf8::trim_white_space(pieces->first));
  info.vram_mb = read_decimal<std::uint32_t>(utf8::trim_white_space(pieces->second)).value_or(0);
  info.cuda = info.vram_mb != 0;
  info.vulkan = true;
  return info;
}

std::optional<NvidiaGpuInfo> detect_nvidia_gpu() {
  const char* tool = platform::path_exists(kInstalledTool) ? kInstalledTool : kToolName;
  const Result<platform::ProcessOutput> run =
      platform::run_process({tool, "--query-gpu=name,memory.total", "--format=csv,noheader,nounits"}, kTimeLimit);
  if (!run || run->exit_code != 0) return std::nullopt;
  return parse_nvidia_smi_output(run->standard_output);
}

std::optional<NvidiaGpuInfo> NvidiaGpuInfoCell::get() {
  std::call_once(once_, [this] { info_ = detect_nvidia_gpu(); });
  return info_;
}

}  // namespace quellvox::stt
