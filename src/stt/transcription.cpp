/*
 * Runs whisper.cpp recognition over one buffer of samples while holding the engine slot's lock,
 * then passes the raw segments to collect_transcript. transcribe takes the model from the slot and
 * makes a fresh whisper state for this run only. It builds the decoding parameters from the
 * language and its initial prompt, runs inference and reads every segment out of the state.
 * DecodingState pairs that state with a copy of the model handle, so the model outlives the state
 * even if the slot is given a new model. The state is freed on every return after it is made,
 * whether or not the run succeeded.
 */
#include "stt/transcription.h"

#include <fmt/format.h>
#include <whisper.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/os_error.h"
#include "stt/decoding_params.h"
#include "stt/engine_slot.h"
#include "stt/initial_prompts.h"
#include "stt/recogniser_error.h"
#include "stt/segment_filter.h"

namespace quellvox::stt {

namespace {

// One run's whisper.cpp state. It keeps the model it was made from alive.
class DecodingState {
 public:
  DecodingState(ModelHandle model, whisper_state* state) : model_(std::move(model)), state_(state) {}
  // Frees only the state; the model goes when the last handle to it is released.
  ~DecodingState() { whisper_free_state(state_); }
  DecodingState(const DecodingState&) = delete;
  DecodingState& operator=(const DecodingState&) = delete;

  whisper_context* context() const { return model_.get(); }
  whisper_state* get() const { return state_; }

 private:
  ModelHandle model_;
  whisper_state* state_;
};

std::vector<RecognisedSegment> read_segments(whisper_state* state) {
  const int count = whisper_full_n_segments_from_state(state);
  std::vector<RecognisedSegment> segments;
  // A negative count is reserved as zero, and the loop then runs no times.
  segments.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    RecognisedSegment segment;
    segment.no_speech_prob = whisper_full_get_segment_no_speech_prob_from_state(state, i);
    const char* text = whisper_full_get_segment_text_from_state(state, i);
    // The view points into text owned by the state. That is why collect_transcript runs at the end
    // of transcribe, before the state is freed.
    segment.text = text != nullptr ? std::string_view(text) : std::string_view();
    segment.t0 = whisper_full_get_segment_t0_from_state(state, i);
    segment.t1 = whisper_full_get_segment_t1_from_state(state, i);
    segments.push_back(segment);
  }
  return segments;
}

}  // namespace

Result<TranscriptionResult> transcribe(std::span<const float> samples, std::string_view language) {
  EngineLock lock(WHISPER_CONTEXT);
  if (lock.poisoned()) return Error{kPoisonedMessage};
  const ModelHandle& model = lock.value();
  if (model == nullptr) return Error{"No whisper model loaded"};

  whisper_state* raw_state = whisper_init_state(model.get());
  // whisper_init_state gives null when it cannot make a state for this model; nothing needs
  // freeing on this path.
  if (raw_state == nullptr) return Error{"InitError"};
  const DecodingState state(model, raw_state);

  // The copy gives whisper.cpp a NUL-terminated C string. An embedded NUL would silently cut the
  // language short at that point, so such a language is refused instead.
  const std::string language_copy(language);
  if (language_copy.find('\0') != std::string::npos) return Error{"Language contains null byte"};
  const whisper_full_params params =
      lecture_decoding_params(language_copy.c_str(), initial_prompt_for(language));

  if (samples.empty()) return Error{"Whisper inference failed: NoSamples"};
  int code = 0;
  try {
    code = whisper_full_with_state(state.context(), state.get(), params, samples.data(),
                                   static_cast<int>(samples.size()));
  } catch (const std::system_error& failure) {
    // whisper.cpp's worker threads could not start (a task limit reached, say). That is
    // the system's answer for now, not a fault of the engine: this run fails alone, its
    // state is freed, and the engine stays usable.
    return Error{fmt::format("Whisper inference failed: {}", platform::os_error_text(failure.code()))};
  }
  // A nonzero return is whisper.cpp's failure code, which run_failure_kind turns into the message
  // text.
  if (code != 0) return Error{fmt::format("Whisper inference failed: {}", run_failure_kind(code))};

  const std::vector<RecognisedSegment> segments = read_segments(state.get());
  return collect_transcript(segments);
}

nlohmann::json serialize_segment(const Segment& segment) {
  // Start and end stay in the 10 ms ticks the segment holds; they are not converted to seconds.
  return nlohmann::json{{"start", segment.start}, {"end", segment.end}, {"text", segment.text}};
}

}  // namespace quellvox::stt
