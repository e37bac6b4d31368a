/*
 * Filters recognised segments and joins the kept ones into a transcript. filter_segment applies
 * cheap checks first: the no-speech probability, then byte length, repetition, dropped phrases and
 * character count. collect_transcript builds the full text from each kept segment's untrimmed
 * decoded text.
 */
#include "stt/segment_filter.h"

#include <array>
#include <utility>

#include "common/utf8.h"

namespace quellvox::stt {

namespace {

// Strictly greater drops a segment, so a probability of exactly 0.5 is kept.
constexpr float kMaxNoSpeechProb = 0.5f;

// Matched as byte substrings anywhere in the trimmed text, so matching is case-sensitive: "Music"
// does not match "music".
constexpr std::array<std::string_view, 12> kDroppedPhrases{
    "자막 제공", "시청해 주셔서 감사합니다", "구독과 좋아요", "MBC 뉴스", "KBS 뉴스", "SBS 뉴스",
    "www.",     "http",                  "Thank you for watching", "Subscribe", "♪", "music",
};

// Whether well-formed, non-empty UTF-8 consists of one character, repeated.
bool is_one_character_repeated(std::string_view text) {
  std::size_t at = 0;
  const char32_t first = utf8::decode_next(text, at);
  while (at < text.size()) {
    if (utf8::decode_next(text, at) != first) return false;
  }
  return true;
}

bool contains_dropped_phrase(std::string_view text) {
  for (std::string_view phrase : kDroppedPhrases) {
    if (text.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::optional<KeptSegment> filter_segment(std::string_view text, std::int64_t t0, std::int64_t t1,
                                          float no_speech_prob) {
  if (no_speech_prob > kMaxNoSpeechProb) return std::nullopt;

  std::string raw_text = utf8::decode_lossy(text);
  const std::string_view trimmed = utf8::trim_white_space(raw_text);
  if (trimmed.size() < 2) return std::nullopt;
  // Needs both more than 6 bytes and more than 3 characters: "aaaaaaa" is dropped, but three
  // repeated 3-byte characters (9 bytes, 3 characters) are not.
  if (trimmed.size() > 6 && utf8::count_characters(trimmed) > 3 && is_one_character_repeated(trimmed)) {
    return std::nullopt;
  }
  if (contains_dropped_phrase(trimmed)) return std::nullopt;
  // The byte check lets a single multi-byte character through; this drops it.
  if (utf8::count_characters(trimmed) < 2) return std::nullopt;

  // The trimmed view points into raw_text, so it is copied into the segment before raw_text is
  // moved.
  Segment segment{t0, t1, std::string(trimmed)};
  return KeptSegment{std::move(raw_text), std::move(segment)};
}

TranscriptionResult collect_transcript(std::span<const RecognisedSegment> segments) {
  TranscriptionResult result;
  std::string full_text;
  for (const RecognisedSegment& recognised : segments) {
    std::optional<KeptSegment> kept =
        filter_segment(recognised.text, recognised.t0, recognised.t1, recognised.no_speech_prob);
    if (!kept) continue;
    // Untrimmed texts keep the spaces between segments; only the ends of the joined text are
    // trimmed.
    full_text += kept->raw_text;
    result.segments.push_back(std::move(kept->segment));
  }
  result.text = std::string(utf8::trim_white_space(full_text));
  return result;
}

}  // namespace quellvox::stt
