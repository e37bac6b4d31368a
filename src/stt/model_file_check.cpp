#include "stt/model_file_check.h"

#include <fmt/format.h>
#include <ggml.h>
#include <whisper.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "stt/model_dimensions.h"
#include "stt/model_tensors.h"

namespace quellvox::stt {

namespace {

// whisper.cpp's spectrogram has one bin per frequency of its 400-point FFT, up to Nyquist.
constexpr std::int32_t kFilterBins = 1 + WHISPER_N_FFT / 2;
// Skips shorter than this are read through the stream's buffer rather than sought.
constexpr std::uint64_t kShortSkip = 4096;

// Reads 32-bit fields and skips sections, never past the end of the file.
class FileWalk {
 public:
  explicit FileWalk(std::istream& in) : in_(in) {
    in_.seekg(0, std::ios::end);
    const std::streamoff end = in_.tellg();
    size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    in_.seekg(0);
  }

  std::uint64_t size() const { return size_; }
  std::uint64_t left() const { return size_ - position_; }

  bool read_bytes(std::string& bytes) {
    if (left() < bytes.size() || !in_.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
    position_ += bytes.size();
    return true;
  }

  template <typename Field>
  bool read(Field& field) {
    static_assert(sizeof(Field) == 4);
    char bytes[sizeof(Field)];
    if (left() < sizeof bytes || !in_.read(bytes, sizeof bytes)) return false;
    std::memcpy(&field, bytes, sizeof bytes);
    position_ += sizeof bytes;
    return true;
  }

  bool skip(std::uint64_t bytes) {
    if (bytes > left()) return false;
    position_ += bytes;
    if (bytes < kShortSkip) return static_cast<bool>(in_.ignore(static_cast<std::streamsize>(bytes)));
    return static_cast<bool>(in_.seekg(static_cast<std::streamoff>(position_)));
  }

 private:
  std::istream& in_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
};

Status ends_early(const char* section) { return Error{fmt::format("the file ends inside the {}", section)}; }

Result<ModelDimensions> read_dimensions(FileWalk& walk) {
  std::uint32_t magic = 0;
  if (!walk.read(magic)) return ends_early("magic").error();
  if (magic != GGML_FILE_MAGIC) return Error{"the file does not start with the ggml magic"};
  ModelDimensions d;
  for (std::int32_t* field : {&d.n_vocab, &d.audio_ctx, &d.audio_width, &d.audio_heads, &d.audio_layers, &d.text_ctx,
                              &d.text_width, &d.text_heads, &d.text_layers, &d.n_mels, &d.ftype}) {
    if (!walk.read(*field)) return ends_early("hyper-parameters").error();
  }
  if (Status checked = check_dimensions(d); !checked) return std::move(checked).error();
  return d;
}

Status skip_mel_filters(FileWalk& walk, const ModelDimensions& d) {
  std::int32_t bands = 0;
  std::int32_t bins = 0;
  if (!walk.read(bands) || !walk.read(bins)) return ends_early("mel filters");
  if (bands != d.n_mels) return Error{fmt::format("{} mel filters for {} mel bands", bands, d.n_mels)};
  if (bins != kFilterBins) return Error{fmt::format("mel filters of {} bins instead of {}", bins, kFilterBins)};
  if (!walk.skip(std::uint64_t{sizeof(float)} * static_cast<std::uint64_t>(bands) * kFilterBins)) {
    return ends_early("mel filters");
  }
  return {};
}

Status skip_vocabulary(FileWalk& walk, const ModelDimensions& d) {
  std::int32_t tokens = 0;
  if (!walk.read(tokens)) return ends_early("vocabulary");
  // whisper.cpp fills in the tokens the file leaves out, up to the vocabulary size.
  if (tokens < 0 || tokens > d.n_vocab) {
    return Error{fmt::format("{} tokens in a vocabulary of {}", tokens, d.n_vocab)};
  }
  for (std::int32_t i = 0; i < tokens; ++i) {
    std::uint32_t length = 0;
    if (!walk.read(length) || !walk.skip(length)) return ends_early("vocabulary");
  }
  return {};
}

bool known_tensor_type(std::int32_t type) {
  return type >= 0 && type < GGML_TYPE_COUNT && ggml_blck_size(static_cast<ggml_type>(type)) > 0 &&
         ggml_type_size(static_cast<ggml_type>(type)) > 0;
}

// One tensor record: dimension count, name length, type, extents, name, data. It must
// name a tensor whisper.cpp creates and has not read yet, with that tensor's extents and
// a type whose size passes whisper.cpp's check, which compares the record type's size
// per element with the size of the tensor it reads the data into. That data follows.
Status skip_tensor(FileWalk& walk, const ModelTensors& tensors, std::vector<bool>& read) {
  std::int32_t dims = 0;
  std::int32_t name_length = 0;
  std::int32_t type = 0;
  if (!walk.read(dims) || !walk.read(name_length) || !walk.read(type)) return ends_early("tensors");
  if (dims < 1 || dims > GGML_MAX_DIMS) return Error{fmt::format("a tensor of {} dimensions", dims)};
  if (name_length < 1 || name_length >= GGML_MAX_NAME) {
    return Error{fmt::format("a tensor name of {} bytes", name_length)};
  }
  if (!known_tensor_type(type)) return Error{fmt::format("a tensor of unknown type {}", type)};

  std::array<std::int32_t, GGML_MAX_DIMS> extents{1, 1, 1, 1};
  std::int64_t elements = 1;
  for (std::int32_t i = 0; i < dims; ++i) {
    if (!walk.read(extents[i])) return ends_early("tensors");
    if (extents[i] < 1) return Error{fmt::format("a tensor extent of {}", extents[i])};
    elements *= extents[i];
    // whisper.cpp counts a tensor's elements in a 32-bit int.
    if (elements > std::numeric_limits<std::int32_t>::max()) return Error{"a tensor of too many elements"};
  }
  std::string name(static_cast<std::size_t>(name_length), '\0');
  if (!walk.read_bytes(name)) return ends_early("tensors");

  const std::optional<std::size_t> tensor = tensors.find(name);
  if (!tensor) return Error{"a tensor whisper.cpp does not know"};
  if (read[*tensor]) return Error{fmt::format("tensor {} twice", name)};
  read[*tensor] = true;
  const TensorShape shape = tensors.shape(*tensor);
  if (elements != shape.elements() || extents[0] != shape.extents[0] || extents[1] != shape.extents[1] ||
      extents[2] != shape.extents[2]) {
    return Error{fmt::format("tensor {} of the wrong shape", name)};
  }
  const std::uint64_t data = shape.bytes();
  if (static_cast<std::uint64_t>(elements) * ggml_type_size(static_cast<ggml_type>(type)) /
          ggml_blck_size(shape.type) != data) {
    return Error{fmt::format("tensor {} stored as {} instead of {}", name,
                             ggml_type_name(static_cast<ggml_type>(type)), ggml_type_name(shape.type))};
  }
  if (!walk.skip(data)) return ends_early("tensors");
  return {};
}

}  // namespace

Status check_model_file(std::istream& file, std::uint64_t memory_bytes) {
  FileWalk walk(file);
  Result<ModelDimensions> dimensions = read_dimensions(walk);
  if (!dimensions) return std::move(dimensions).error();
  if (Status filters = skip_mel_filters(walk, *dimensions); !filters) return filters;
  if (Status vocabulary = skip_vocabulary(walk, *dimensions); !vocabulary) return vocabulary;

  const std::uint64_t state = state_bytes(*dimensions);
  if (state > memory_bytes) {
    return Error{fmt::format("the hyper-parameters need {} bytes of decoding state, more than the {} bytes of memory",
                             state, memory_bytes)};
  }
  // whisper.cpp keeps a header of ggml_tensor_overhead() bytes for every tensor. Those
  // headers cannot outweigh the tensors' data in any real model.
  const ModelTensors tensors(*dimensions);
  if (tensors.count() > walk.left() / ggml_tensor_overhead()) {
    return Error{fmt::format("{} tensors in a file of {} bytes", tensors.count(), walk.size())};
  }
  std::vector<bool> read(tensors.count(), false);
  while (walk.left() > 0) {
    if (Status tensor = skip_tensor(walk, tensors, read); !tensor) return tensor;
  }
  for (std::size_t tensor = 0; tensor < read.size(); ++tensor) {
    if (!read[tensor]) return Error{fmt::format("the file has no tensor {}", tensors.name(tensor))};
  }
  return {};
}

}  // namespace quellvox::stt
