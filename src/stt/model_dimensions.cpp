#include "stt/model_dimensions.h"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <string_view>

namespace quellvox::stt {

namespace {

// whisper.cpp's token layout is fixed: 50257 text tokens (the last is end-of-text), the
// control tokens, one token per language, then 1501 timestamp tokens (0 to 30 s in
// 20 ms steps). An English-only vocabulary ends its timestamps at 51864 tokens; each
// language beyond the 99 of the first multilingual models adds one, and whisper.cpp
// names 100 languages, so a vocabulary outside these sizes leaves it without timestamp
// tokens or with language tokens it has no name for.
constexpr std::int32_t kSmallestVocabulary = 51864;
constexpr std::int32_t kLargestVocabulary = 51866;
// The encoder sees 30 s of audio at a time: 3000 mel frames, halved by its strided
// convolution. More positions than that would only ever see padding.
constexpr std::int32_t kLargestAudioContext = 1500;
// whisper.cpp gives half of the text context to the previous window's text and up to
// four tokens to the task; the rest, text_ctx/2 - 4 tokens, is what it decodes. A
// smaller context overflows its token batch or decodes nothing.
constexpr std::int32_t kSmallestTextContext = 10;
// whisper.cpp counts elements and logits in 32-bit ints.
constexpr std::int64_t kLargestCount = std::numeric_limits<std::int32_t>::max();
// Its self-attention cache grows to (decoders + 2) contexts when it runs several
// decoders, and it runs at most eight.
constexpr std::uint64_t kSelfCacheContexts = 8 + 2;
// Key and value caches are 16-bit floats; logits and attention scores 32-bit floats.
constexpr std::uint64_t kCacheValueBytes = 2;
constexpr std::uint64_t kScoreBytes = 4;

// Products and sums that stop at the largest value instead of wrapping: a dimension
// too large for them is refused by the comparison they feed.
std::uint64_t product(std::initializer_list<std::uint64_t> factors) {
  std::uint64_t result = 1;
  for (std::uint64_t factor : factors) {
    if (__builtin_mul_overflow(result, factor, &result)) return std::numeric_limits<std::uint64_t>::max();
  }
  return result;
}

std::uint64_t sum(std::initializer_list<std::uint64_t> terms) {
  std::uint64_t result = 0;
  for (std::uint64_t term : terms) {
    if (__builtin_add_overflow(result, term, &result)) return std::numeric_limits<std::uint64_t>::max();
  }
  return result;
}

std::uint64_t padded_to_256(std::int32_t count) { return (static_cast<std::uint64_t>(count) + 255) / 256 * 256; }

Status out_of_range(std::string_view what, std::int64_t value) {
  return Error{fmt::format("{} {} is out of range", what, value)};
}

Status check_transformer(std::string_view stack, std::int32_t width, std::int32_t heads, std::int32_t layers) {
  if (heads < 1 || width % heads != 0) {
    return Error{fmt::format("{} head count {} does not divide the width {}", stack, heads, width)};
  }
  if (layers < 1) return Error{fmt::format("{} layer count {} is out of range", stack, layers)};
  return {};
}

// The largest tensors whisper.cpp creates, by element count.
std::uint64_t largest_tensor_elements(const ModelDimensions& d) {
  const auto width = static_cast<std::uint64_t>(d.audio_width);
  return std::max({product({4, width, width}), product({3, static_cast<std::uint64_t>(d.n_mels), width}),
                   product({width, static_cast<std::uint64_t>(d.audio_ctx)}),
                   product({width, static_cast<std::uint64_t>(d.text_ctx)}),
                   product({width, static_cast<std::uint64_t>(d.n_vocab)})});
}

}  // namespace

Result<ggml_type> weight_type(std::int32_t ftype) {
  // whisper.cpp keeps a quantisation version in the thousands.
  const std::int32_t base_type = ftype % GGML_QNT_VERSION_FACTOR;
  switch (base_type) {
    case GGML_FTYPE_ALL_F32:
    case GGML_FTYPE_MOSTLY_F16:
    case GGML_FTYPE_MOSTLY_BF16:
    case GGML_FTYPE_MOSTLY_Q4_0:
    case GGML_FTYPE_MOSTLY_Q4_1:
    case GGML_FTYPE_MOSTLY_Q1_0:
    case GGML_FTYPE_MOSTLY_Q5_0:
    case GGML_FTYPE_MOSTLY_Q5_1:
    case GGML_FTYPE_MOSTLY_Q8_0:
    case GGML_FTYPE_MOSTLY_MXFP4:
    case GGML_FTYPE_MOSTLY_NVFP4:
    case GGML_FTYPE_MOSTLY_Q2_K:
    case GGML_FTYPE_MOSTLY_Q3_K:
    case GGML_FTYPE_MOSTLY_Q4_K:
    case GGML_FTYPE_MOSTLY_Q5_K:
    case GGML_FTYPE_MOSTLY_Q6_K:
    case GGML_FTYPE_MOSTLY_IQ2_XXS:
    case GGML_FTYPE_MOSTLY_IQ2_XS:
    case GGML_FTYPE_MOSTLY_IQ3_XXS:
    case GGML_FTYPE_MOSTLY_IQ1_S:
    case GGML_FTYPE_MOSTLY_IQ1_M:
    case GGML_FTYPE_MOSTLY_IQ4_NL:
    case GGML_FTYPE_MOSTLY_IQ4_XS:
    case GGML_FTYPE_MOSTLY_IQ3_S:
    case GGML_FTYPE_MOSTLY_IQ2_S:
      return ggml_ftype_to_ggml_type(static_cast<ggml_ftype>(base_type));
    default:
      return Error{fmt::format("file type {} is not one ggml knows", ftype)};
  }
}

Status check_dimensions(const ModelDimensions& d) {
  Result<ggml_type> wtype = weight_type(d.ftype);
  if (!wtype) return std::move(wtype).error();
  if (d.n_vocab < kSmallestVocabulary || d.n_vocab > kLargestVocabulary) {
    return out_of_range("vocabulary size", d.n_vocab);
  }
  if (d.audio_width != d.text_width) {
    return Error{fmt::format("audio width {} differs from text width {}", d.audio_width, d.text_width)};
  }
  // Quantised matrix rows hold whole blocks.
  if (d.audio_width < 1 || d.audio_width % ggml_blck_size(*wtype) != 0) return out_of_range("width", d.audio_width);
  if (Status audio = check_transformer("audio", d.audio_width, d.audio_heads, d.audio_layers); !audio) return audio;
  if (Status text = check_transformer("text", d.text_width, d.text_heads, d.text_layers); !text) return text;
  if (d.audio_ctx < 1 || d.audio_ctx > kLargestAudioContext) return out_of_range("audio context", d.audio_ctx);
  if (d.text_ctx < kSmallestTextContext) return out_of_range("text context", d.text_ctx);
  if (d.n_mels < 1) return out_of_range("mel band count", d.n_mels);

  if (largest_tensor_elements(d) > static_cast<std::uint64_t>(kLargestCount)) {
    return Error{"a tensor has more elements than whisper.cpp's loader counts"};
  }
  if (std::int64_t{d.n_vocab} * d.text_ctx > kLargestCount) return out_of_range("text context", d.text_ctx);
  return {};
}

std::uint64_t state_bytes(const ModelDimensions& d) {
  const std::uint64_t width = static_cast<std::uint64_t>(d.audio_width);
  const std::uint64_t text_layers = static_cast<std::uint64_t>(d.text_layers);
  const std::uint64_t text_ctx = static_cast<std::uint64_t>(d.text_ctx);
  const std::uint64_t audio_ctx = static_cast<std::uint64_t>(d.audio_ctx);
  const std::uint64_t kv = 2 * kCacheValueBytes;

  const std::uint64_t self_cache = product({kv, width, text_layers, padded_to_256(d.text_ctx), kSelfCacheContexts});
  // The cross-attention cache, and a padding cache of one layer of the same size.
  const std::uint64_t cross_cache = product({kv, width, text_layers + 1, padded_to_256(d.audio_ctx)});
  // The state keeps a logit per token and position, and so does the decoder's output.
  const std::uint64_t logits = product({2, kScoreBytes, static_cast<std::uint64_t>(d.n_vocab), text_ctx});
  const std::uint64_t encoder_scores =
      product({kScoreBytes, audio_ctx, audio_ctx, static_cast<std::uint64_t>(d.audio_heads)});
  const std::uint64_t decoder_scores = product(
      {kScoreBytes, text_ctx, padded_to_256(d.text_ctx) + audio_ctx, static_cast<std::uint64_t>(d.text_heads)});
  return sum({self_cache, cross_cache, logits, encoder_scores, decoder_scores});
}

}  // namespace quellvox::stt
