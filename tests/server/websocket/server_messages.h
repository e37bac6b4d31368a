#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quellvox::test {

// What the transcription endpoint sends, as the tests expect it byte for byte.
inline const std::string kReady = R"({"message":"ready","type":"status"})";
inline const std::string kProcessing = R"({"message":"processing","type":"status"})";
inline const std::string kNoModel = R"({"message":"No whisper model loaded","type":"error"})";
inline const std::string kNotFinite =
    R"({"message":"Audio holds samples that are not finite numbers: send 16 kHz mono 32-bit float samples, )"
    R"(little-endian","type":"error"})";

// whisper.cpp's line as it sets up a transcription's decoding state, which it does under
// the engine lock, right before the transcription runs: one for each whisper run.
inline constexpr std::string_view kTranscriptionStarts = "whisper_init_state: compute buffer (decode)";

// The word model's "final" for `samples` of audio: its word once in each 30 s window
// whisper reads (one segment for a short utterance), so the final covers the whole
// recording.
inline std::string word_model_final(std::size_t samples) {
  std::string segments, text;
  for (std::size_t start = 0; start < samples / 160; start += 3000) {
    if (start > 0) {
      segments += ",";
      text += " ";
    }
    segments += R"({"end":)" + std::to_string(start + 100) + R"(,"start":)" + std::to_string(start) +
                R"(,"text":"miroka"})";
    text += "miroka";
  }
  return R"({"segments":[)" + segments + R"(],"text":")" + text + R"(","type":"final"})";
}

}  // namespace quellvox::test
