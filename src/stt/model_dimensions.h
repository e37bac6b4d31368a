#pragma once

#include <ggml.h>

#include <cstdint>

#include "common/result.h"

namespace quellvox::stt {

// The hyper-parameters at the start of a whisper.cpp model file, in file order.
struct ModelDimensions {
  std::int32_t n_vocab = 0;
  std::int32_t audio_ctx = 0;
  std::int32_t audio_width = 0;
  std::int32_t audio_heads = 0;
  std::int32_t audio_layers = 0;
  std::int32_t text_ctx = 0;
  std::int32_t text_width = 0;
  std::int32_t text_heads = 0;
  std::int32_t text_layers = 0;
  std::int32_t n_mels = 0;
  std::int32_t ftype = 0;
};

// The type of the model's large matrices, mapped from its file type the way whisper.cpp
// does it; fails for a file type ggml does not map.
Result<ggml_type> weight_type(std::int32_t ftype);

// Whether whisper.cpp can build and run a model of these dimensions without ggml
// stopping the process. The reason names the first dimension that cannot be.
Status check_dimensions(const ModelDimensions& dimensions);

// An upper estimate of the memory one decoding state of these (checked) dimensions
// takes: its key/value caches, its logits and its largest attention scores.
std::uint64_t state_bytes(const ModelDimensions& dimensions);

}  // namespace quellvox::stt
