#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace quellvox::stt {

// One kept segment; times are in the recogniser's 10 ms ticks.
struct Segment {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string text;

  bool operator==(const Segment&) const = default;
};

struct TranscriptionResult {
  std::string text;
  std::vector<Segment> segments;
};

// Recognises 16 kHz mono samples with the loaded model. Holds the engine lock
// for the whole run, so transcriptions run one at a time.
Result<TranscriptionResult> transcribe(std::span<const float> samples, std::string_view language);

nlohmann::json serialize_segment(const Segment& segment);

}  // namespace quellvox::stt
