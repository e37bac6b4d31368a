#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace quellvox::testing {

// The fixtures generated into the build tree (tests/fixtures): small whisper models and
// espeak-ng speech as 16 kHz mono float samples.
std::filesystem::path fixture_path(std::string_view file);
// Random weights that differ only in their seed: each writes its own made-up text, up to
// the token limit, which makes a transcription take a while.
inline std::filesystem::path model_a() { return fixture_path("test-model-a.bin"); }
inline std::filesystem::path model_b() { return fixture_path("test-model-b.bin"); }
// Scripted decoders, whatever the audio and language: the quiet model ends every
// transcription at once with no segment; the word models end it at once with one
// segment from 0 to 100 (1.00 s): "miroka" from word_model_a(), "misuka" from word_model_b().
inline std::filesystem::path quiet_model() { return fixture_path("test-model-quiet.bin"); }
inline std::filesystem::path word_model_a() { return fixture_path("test-model-word-a.bin"); }
inline std::filesystem::path word_model_b() { return fixture_path("test-model-word-b.bin"); }
// Random weights in the real models' shapes, whose decoding state is many times their
// file's size: tiny's dimensions with q5_1 weights (about 32 MB), and a small-shaped
// model of 2 layers with the full text context (about 8 MB).
inline std::filesystem::path tiny_q5_1_model() { return fixture_path("tiny-q5_1-model.bin"); }
inline std::filesystem::path small_shaped_model() { return fixture_path("small-shaped-model.bin"); }
std::vector<float> read_samples(std::string_view file);

}  // namespace quellvox::testing
