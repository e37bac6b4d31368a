/*
 * Describes every tensor whisper.cpp creates for a model of given dimensions without storing a
 * list, numbered so a file record's name maps to a number and back. Three constant tables give
 * each tensor's name (or name after its layer prefix), storage kind and symbolic extents. find
 * turns a name into a number; kind_of turns a number back into its table entry and layer prefix,
 * and name and shape build on it. Numbers run through the encoder's own tensors, the decoder's
 * own, each encoder layer's 15, then each decoder layer's 24, so find and kind_of must keep that
 * same order.
 */
#include "stt/model_tensors.h"

#include <charconv>
#include <span>

namespace quellvox::stt {

namespace {

// How a tensor is stored: vectors and embeddings as 32-bit floats, the convolution
// kernels as 16-bit floats (32-bit in an all-f32 model), matrices in the weight type.
enum class Storage { F32, Conv, Weight };
// What an extent stands for.
enum class Extent { One, Three, Width, Width4, Mels, AudioCtx, TextCtx, Vocab };

// extents[0] is the row length that TensorShape::bytes sizes with ggml_row_size; extents[1] and
// extents[2] count rows.
struct TensorKind {
  std::string_view name;
  Storage storage;
  std::array<Extent, 3> extents;
};

using enum Storage;
using enum Extent;

// As whisper.cpp's whisper_model_load creates them, with the names of its tensor table.
constexpr TensorKind kEncoderTensors[] = {
    {"encoder.positional_embedding", F32, {Width, AudioCtx, One}},
    {"encoder.conv1.weight", Conv, {Three, Mels, Width}},
    {"encoder.conv1.bias", F32, {One, Width, One}},
    {"encoder.conv2.weight", Conv, {Three, Width, Width}},
    {"encoder.conv2.bias", F32, {One, Width, One}},
    {"encoder.ln_post.weight", F32, {Width, One, One}},
    {"encoder.ln_post.bias", F32, {Width, One, One}},
};
constexpr TensorKind kDecoderTensors[] = {
    {"decoder.positional_embedding", F32, {Width, TextCtx, One}},
    {"decoder.token_embedding.weight", Weight, {Width, Vocab, One}},
    {"decoder.ln.weight", F32, {Width, One, One}},
    {"decoder.ln.bias", F32, {Width, One, One}},
};
// Every layer's, after "encoder.blocks.N." or "decoder.blocks.N."; decoder layers have
// all of them, encoder layers all but the cross-attention ones.
constexpr TensorKind kLayerTensors[] = {
    {"mlp_ln.weight", F32, {Width, One, One}},
    {"mlp_ln.bias", F32, {Width, One, One}},
    {"mlp.0.weight", Weight, {Width, Width4, One}},
    {"mlp.0.bias", F32, {Width4, One, One}},
    {"mlp.2.weight", Weight, {Width4, Width, One}},
    {"mlp.2.bias", F32, {Width, One, One}},
    {"attn_ln.weight", F32, {Width, One, One}},
    {"attn_ln.bias", F32, {Width, One, One}},
    {"attn.query.weight", Weight, {Width, Width, One}},
    {"attn.query.bias", F32, {Width, One, One}},
    {"attn.key.weight", Weight, {Width, Width, One}},
    {"attn.value.weight", Weight, {Width, Width, One}},
    {"attn.value.bias", F32, {Width, One, One}},
    {"attn.out.weight", Weight, {Width, Width, One}},
    {"attn.out.bias", F32, {Width, One, One}},
    {"cross_attn_ln.weight", F32, {Width, One, One}},
    {"cross_attn_ln.bias", F32, {Width, One, One}},
    {"cross_attn.query.weight", Weight, {Width, Width, One}},
    {"cross_attn.query.bias", F32, {Width, One, One}},
    {"cross_attn.key.weight", Weight, {Width, Width, One}},
    {"cross_attn.value.weight", Weight, {Width, Width, One}},
    {"cross_attn.value.bias", F32, {Width, One, One}},
    {"cross_attn.out.weight", Weight, {Width, Width, One}},
    {"cross_attn.out.bias", F32, {Width, One, One}},
};
// The first 15 entries of kLayerTensors, everything before cross_attn_ln, are exactly those of an
// encoder layer, so this count depends on the table's order.
constexpr std::size_t kEncoderLayerTensors = 15;
constexpr std::size_t kDecoderLayerTensors = std::size(kLayerTensors);
// Seven encoder plus four decoder tensors, so the first layer tensor is number 11.
constexpr std::size_t kOwnTensors = std::size(kEncoderTensors) + std::size(kDecoderTensors);
constexpr std::string_view kEncoderLayerPrefix = "encoder.blocks.";
constexpr std::string_view kDecoderLayerPrefix = "decoder.blocks.";

// The layer number and the rest of a name such as "decoder.blocks.3.mlp.0.bias", with
// the number written as whisper.cpp writes it (no sign, no leading zeros).
bool split_layer_name(std::string_view name, std::string_view prefix, std::size_t& layer, std::string_view& rest) {
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  // from_chars into an unsigned type takes no sign and fails on overflow; the checks then reject a
  // leading zero in a multi-digit number and a number with no dot after it, so
  // "decoder.blocks.03.x" and "decoder.blocks.3" fail while "decoder.blocks.0.x" passes.
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), layer);
  const auto digits = static_cast<std::size_t>(end - name.data());
  if (error != std::errc() || (digits > 1 && name[0] == '0') || digits >= name.size() || name[digits] != '.') {
    return false;
  }
  rest = name.substr(digits + 1);
  return true;
}

// A linear search by exact name; the index is within `kinds`, so callers add the offset of that
// table.
std::optional<std::size_t> find_kind(std::span<const TensorKind> kinds, std::string_view name) {
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i].name == name) return i;
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t TensorShape::bytes() const {
  return ggml_row_size(type, extents[0]) * static_cast<std::uint64_t>(extents[1] * extents[2]);
}

// Dereferences weight_type's result unchecked, so ftype must be one it maps.
ModelTensors::ModelTensors(const ModelDimensions& dimensions)
    : dimensions_(dimensions), weight_type_(*weight_type(dimensions.ftype)) {}

// For example, 4 encoder and 4 decoder layers give 11 + 4·15 + 4·24 = 167 tensors.
std::size_t ModelTensors::count() const {
  return kOwnTensors + kEncoderLayerTensors * static_cast<std::size_t>(dimensions_.audio_layers) +
         kDecoderLayerTensors * static_cast<std::size_t>(dimensions_.text_layers);
}

std::optional<std::size_t> ModelTensors::find(std::string_view name) const {
  if (auto own = find_kind(kEncoderTensors, name)) return *own;
  if (auto own = find_kind(kDecoderTensors, name)) return std::size(kEncoderTensors) + *own;
  std::size_t layer = 0;
  std::string_view rest;
  const auto audio_layers = static_cast<std::size_t>(dimensions_.audio_layers);
  // Only the first 15 kinds are searched, so an encoder name with a cross_attn part is unknown, as
  // is any layer at or past the layer count; with 4 audio layers
  // "encoder.blocks.2.attn.key.weight" becomes 11 + 2·15 + 10 = 51.
  if (split_layer_name(name, kEncoderLayerPrefix, layer, rest) && layer < audio_layers) {
    const auto kind = find_kind(std::span(kLayerTensors).first(kEncoderLayerTensors), rest);
    if (kind) return kOwnTensors + layer * kEncoderLayerTensors + *kind;
  }
  if (split_layer_name(name, kDecoderLayerPrefix, layer, rest) &&
      layer < static_cast<std::size_t>(dimensions_.text_layers)) {
    const auto kind = find_kind(kLayerTensors, rest);
    // With 4 audio layers "decoder.blocks.1.mlp_ln.bias" becomes 11 + 60 + 24 + 1 = 96.
    if (kind) return kOwnTensors + audio_layers * kEncoderLayerTensors + layer * kDecoderLayerTensors + *kind;
  }
  return std::nullopt;
}

namespace {

// The kind of tensor `tensor` and, for a layer's, the layer's name prefix.
const TensorKind& kind_of(std::size_t tensor, std::size_t audio_layers, std::string& prefix) {
  // Undoes find by subtracting each section's size in turn: 51 leaves 40 after the own tensors,
  // giving layer 40 / 15 = 2 and entry 40 % 15 = 10. Expects a number below count(); past the
  // encoder layers every number is read as a decoder layer's.
  if (tensor < std::size(kEncoderTensors)) return kEncoderTensors[tensor];
  tensor -= std::size(kEncoderTensors);
  if (tensor < std::size(kDecoderTensors)) return kDecoderTensors[tensor];
  tensor -= std::size(kDecoderTensors);
  if (tensor < audio_layers * kEncoderLayerTensors) {
    prefix = std::string(kEncoderLayerPrefix) + std::to_string(tensor / kEncoderLayerTensors) + ".";
    return kLayerTensors[tensor % kEncoderLayerTensors];
  }
  tensor -= audio_layers * kEncoderLayerTensors;
  prefix = std::string(kDecoderLayerPrefix) + std::to_string(tensor / kDecoderLayerTensors) + ".";
  return kLayerTensors[tensor % kDecoderLayerTensors];
}

}  // namespace

std::string ModelTensors::name(std::size_t tensor) const {
  std::string prefix;
  const TensorKind& kind = kind_of(tensor, static_cast<std::size_t>(dimensions_.audio_layers), prefix);
  return prefix + std::string(kind.name);
}

TensorShape ModelTensors::shape(std::size_t tensor) const {
  std::string prefix;
  const TensorKind& kind = kind_of(tensor, static_cast<std::size_t>(dimensions_.audio_layers), prefix);
  const ModelDimensions& d = dimensions_;
  TensorShape shape;
  switch (kind.storage) {
    case F32: shape.type = GGML_TYPE_F32; break;
    case Conv: shape.type = weight_type_ == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16; break;
    case Weight: shape.type = weight_type_; break;
  }
  for (std::size_t i = 0; i < shape.extents.size(); ++i) {
    switch (kind.extents[i]) {
      case One: shape.extents[i] = 1; break;
      case Three: shape.extents[i] = 3; break;
      // Width is audio_width for decoder tensors as well.
      case Width: shape.extents[i] = d.audio_width; break;
      // Multiplied in 64 bits, so four times a large width cannot overflow an int32.
      case Width4: shape.extents[i] = 4 * std::int64_t{d.audio_width}; break;
      case Mels: shape.extents[i] = d.n_mels; break;
      case AudioCtx: shape.extents[i] = d.audio_ctx; break;
      case TextCtx: shape.extents[i] = d.text_ctx; break;
      case Vocab: shape.extents[i] = d.n_vocab; break;
    }
  }
  return shape;
}

}  // namespace quellvox::stt
