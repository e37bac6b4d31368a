#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "stt/transcription.h"

namespace quellvox::stt {

// One segment as the recogniser returned it.
struct RecognisedSegment {
  std::string_view text;  // raw bytes, not necessarily valid UTF-8
  std::int64_t t0 = 0;
  std::int64_t t1 = 0;
  float no_speech_prob = 0.0f;
};

// A segment that passed the filter.
struct KeptSegment {
  std::string raw_text;  // decoded, untrimmed: what the full text is built from
  Segment segment;
};

// Drops likely silence, texts too short, one character repeated, and texts with a
// phrase of subtitle credits, news tags, web addresses, sign-offs or music marks.
std::optional<KeptSegment> filter_segment(std::string_view text, std::int64_t t0, std::int64_t t1,
                                          float no_speech_prob);

// The kept segments in order, and their raw texts joined and trimmed once.
TranscriptionResult collect_transcript(std::span<const RecognisedSegment> segments);

}  // namespace quellvox::stt
