#pragma once

#include <ggml.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stt/model_dimensions.h"

namespace quellvox::stt {

// A tensor as whisper.cpp creates it: its type and its three extents.
struct TensorShape {
  ggml_type type = GGML_TYPE_F32;
  std::array<std::int64_t, 3> extents{1, 1, 1};

  std::int64_t elements() const { return extents[0] * extents[1] * extents[2]; }
  // Its data size, as ggml_nbytes computes it.
  std::uint64_t bytes() const;
};

// The tensors whisper.cpp creates for a model of some (checked) dimensions, numbered
// from 0: the encoder's and decoder's own, then every layer's. Keeps no list, so that
// it costs nothing for dimensions the file turns out not to back.
class ModelTensors {
 public:
  explicit ModelTensors(const ModelDimensions& dimensions);

  std::size_t count() const;
  // The number of the tensor a file record names, or nothing for a name whisper.cpp
  // does not know.
  std::optional<std::size_t> find(std::string_view name) const;
  std::string name(std::size_t tensor) const;
  TensorShape shape(std::size_t tensor) const;

 private:
  ModelDimensions dimensions_;
  ggml_type weight_type_;
};

}  // namespace quellvox::stt
