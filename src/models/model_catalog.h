#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/result.h"

namespace quellvox::models {

// One row of the built-in catalogue.
struct ModelEntry {
  std::string_view name;
  std::string_view filename;
  std::string_view category;
  std::string_view description;
  std::uint64_t size_mb;
  bool gpu_recommended;
};

// The nine models the service knows, in listing order.
inline constexpr std::array<ModelEntry, 9> MODEL_CATALOG{{
    {"tiny", "ggml-tiny.bin", "basic", "가장 빠름, 정확도 낮음", 75, false},
    {"base", "ggml-base.bin", "basic", "간단한 메모에 적합", 142, false},
    {"small", "ggml-small.bin", "basic", "추천 — 속도/정확도 균형", 466, false},
    {"medium", "ggml-medium.bin", "basic", "높은 정확도, GPU 권장", 1500, true},
    {"large-v3", "ggml-large-v3.bin", "premium", "최고 정확도, GPU 필수", 3000, true},
    {"large-v3-turbo", "ggml-large-v3-turbo.bin", "premium", "Large 수준 + 빠른 추론", 1500, true},
    {"small-q5", "ggml-small-q5_0.bin", "quantized", "Small 경량화 (q5 양자화)", 190, false},
    {"medium-q5", "ggml-medium-q5_0.bin", "quantized", "Medium 경량화 (q5 양자화)", 540, false},
    {"large-v3-q5", "ggml-large-v3-q5_0.bin", "quantized", "Large-v3 경량화 (q5 양자화)", 1100, false},
}};

// The entry whose name equals `name` byte for byte, or nullptr.
constexpr const ModelEntry* find_model(std::string_view name) {
  for (const ModelEntry& entry : MODEL_CATALOG) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// The entry whose name equals `name`, or the error "Unknown model: <name>".
Result<const ModelEntry*> known_model(std::string_view name);

}  // namespace quellvox::models
