#pragma once

#include <whisper.h>

namespace quellvox::stt {

// The fixed decoding setup of every transcription: beam search for lecture speech.
// `language` (NUL-terminated) and `initial_prompt` (or nullptr) must outlive the run.
whisper_full_params lecture_decoding_params(const char* language, const char* initial_prompt);

}  // namespace quellvox::stt
