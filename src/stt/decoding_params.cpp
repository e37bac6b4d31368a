/*
 * Builds the one whisper_full_params set that transcription uses. It starts from whisper.cpp's
 * beam-search defaults and then assigns each field it depends on explicitly. Only the two
 * caller-owned pointers passed in end up inside the returned struct.
 */
#include "stt/decoding_params.h"

#include <algorithm>
#include <thread>

namespace quellvox::stt {

whisper_full_params lecture_decoding_params(const char* language, const char* initial_prompt) {
  // Beam search keeps five candidate continuations at each step instead of taking the single
  // likeliest token.
  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
  params.beam_search.beam_size = 5;
  params.beam_search.patience = 1.0f;

  // The language and prompt pointers are stored, not copied, which is why both must outlive the
  // run. Since the caller fixes the language, detection stays off.
  params.language = language;
  params.detect_language = false;
  params.initial_prompt = initial_prompt;
  // Prompt the first window only; later windows carry the text decoded so far.
  params.carry_initial_prompt = false;
  // No pre-tokenised prompt is given, so the text prompt above is the only priming.
  params.prompt_tokens = nullptr;
  params.prompt_n_tokens = 0;

  params.translate = false;
  params.no_context = false;
  params.single_segment = false;
  params.print_special = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;

  params.max_tokens = 512;
  params.suppress_blank = true;
  params.suppress_nst = true;
  params.suppress_regex = nullptr;
  // Decoding starts at temperature 0. When a window fails the entropy or log-probability
  // thresholds below, whisper.cpp retries it with the temperature raised in 0.2 steps.
  params.temperature = 0.0f;
  params.temperature_inc = 0.2f;
  params.entropy_thold = 2.4f;
  params.logprob_thold = -1.0f;
  params.no_speech_thold = 0.6f;
  params.max_initial_ts = 1.0f;
  params.length_penalty = -1.0f;

  // The defaults of the installed whisper.cpp, set here so that a newer release
  // cannot change what a transcription does.
  params.n_threads = std::min(4, static_cast<int>(std::thread::hardware_concurrency()));
  params.n_max_text_ctx = 16384;
  params.offset_ms = 0;
  params.duration_ms = 0;
  params.no_timestamps = false;
  params.token_timestamps = false;
  params.thold_pt = 0.01f;
  params.thold_ptsum = 0.01f;
  params.max_len = 0;
  params.split_on_word = false;
  params.debug_mode = false;
  params.audio_ctx = 0;
  params.tdrz_enable = false;
  params.greedy.best_of = -1;

  // With no callbacks set, a started run reports no progress and has no abort hook, so it always
  // runs to its end.
  params.new_segment_callback = nullptr;
  params.new_segment_callback_user_data = nullptr;
  params.progress_callback = nullptr;
  params.progress_callback_user_data = nullptr;
  params.encoder_begin_callback = nullptr;
  params.encoder_begin_callback_user_data = nullptr;
  params.abort_callback = nullptr;
  params.abort_callback_user_data = nullptr;
  params.logits_filter_callback = nullptr;
  params.logits_filter_callback_user_data = nullptr;

  // No grammar constrains the decoded text.
  params.grammar_rules = nullptr;
  params.n_grammar_rules = 0;
  params.i_start_rule = 0;

  // No voice-activity pass runs first, so the whole buffer goes to the decoder.
  params.vad = false;
  params.vad_model_path = nullptr;
  return params;
}

}  // namespace quellvox::stt
