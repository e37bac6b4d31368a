// libFuzzer entry: a small valid whisper model with the input's patches applied, read by
// the engine's model reader and, when the reader takes it, run once on a short sound.
//
// Input: 8-byte patches, each a little-endian 32-bit place and a 32-bit value. A place
// below 2^31 names a structural field (modulo their number: magic, hyper-parameters, mel
// filter and vocabulary counts, a few token lengths, every field of every tensor
// record); a place from 2^31 up is a byte of the tensor names (modulo their length);
// place 0xffffffff cuts the file to value bytes. So the fuzzer spends its time on the
// structure the reader checks, not on the megabytes of weights and token texts.
//
// Building a decoding state and transcribing take about a second under the sanitizers,
// so they run only for a model whose structure differs from the base model's: a file
// that changes nothing but weights or token texts is a model like the base one. The
// reader lets through any decoding state the machine's memory holds; the fuzzer runs
// only those within its own memory and time limits.
#include <unistd.h>
#include <whisper.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "stt/decoding_params.h"
#include "stt/model_file_check.h"
#include "stt/whisper_model.h"

namespace {

constexpr std::uint32_t kCut = 0xffffffff;
// The largest decoding state a run builds, far below the fuzzer's memory limit.
constexpr std::uint64_t kRunStateBytes = 64u << 20;

struct BaseModel {
  std::string bytes;
  std::vector<std::size_t> fields;  // offsets of the structural 32-bit fields
  std::vector<std::size_t> names;   // offsets of the tensor names' bytes
  std::filesystem::path scratch;
  std::vector<float> sound;
};

BaseModel& base() {
  static BaseModel model;
  return model;
}

std::uint32_t field_at(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// The base model's layout: the header, the mel filter bank, the vocabulary, then
// tensor records of dimension count, name length, type, extents, name and data.
void find_structure(BaseModel& model) {
  const std::string& bytes = model.bytes;
  std::vector<std::size_t>& fields = model.fields;
  for (std::size_t offset = 0; offset <= 52; offset += 4) fields.push_back(offset);
  std::size_t offset = 56 + std::size_t{field_at(bytes, 48)} * field_at(bytes, 52) * 4;
  fields.push_back(offset);
  const std::uint32_t tokens = field_at(bytes, offset);
  offset += 4;
  for (std::uint32_t i = 0; i < tokens; ++i) {
    if (i == 0 || i == 256 || i + 1 == tokens) fields.push_back(offset);
    offset += 4 + field_at(bytes, offset);
  }
  while (offset + 12 <= bytes.size()) {
    const std::uint32_t dims = field_at(bytes, offset);
    const std::uint32_t name_length = field_at(bytes, offset + 4);
    const std::uint32_t type = field_at(bytes, offset + 8);
    std::size_t elements = 1;
    for (std::size_t i = 0; i < 3 + dims; ++i) fields.push_back(offset + 4 * i);
    for (std::uint32_t i = 0; i < dims; ++i) elements *= field_at(bytes, offset + 12 + 4 * i);
    offset += 12 + 4 * dims;
    for (std::uint32_t i = 0; i < name_length; ++i) model.names.push_back(offset + i);
    offset += name_length + elements * (type == 0 ? 4 : 2);
  }
}

std::string patched_model(const std::uint8_t* data, std::size_t size) {
  const BaseModel& model = base();
  std::string bytes = model.bytes;
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::uint32_t place = 0;
    std::uint32_t value = 0;
    std::memcpy(&place, data + i, 4);
    std::memcpy(&value, data + i + 4, 4);
    if (place == kCut) {
      bytes.resize(std::min<std::size_t>(bytes.size(), value));
      continue;
    }
    const std::size_t offset = place < 0x80000000u ? model.fields[place % model.fields.size()]
                                                   : model.names[(place - 0x80000000u) % model.names.size()];
    const std::size_t room = offset < bytes.size() ? std::min<std::size_t>(4, bytes.size() - offset) : 0;
    std::memcpy(bytes.data() + offset, &value, room);
  }
  return bytes;
}

bool structure_changed(const std::string& bytes) {
  const BaseModel& model = base();
  if (bytes.size() != model.bytes.size()) return true;
  for (std::size_t offset : model.fields) {
    if (field_at(bytes, offset) != field_at(model.bytes, offset)) return true;
  }
  return false;
}

void run_once(whisper_context* context) {
  whisper_state* state = whisper_init_state(context);
  if (state == nullptr) return;
  whisper_full_params params = quellvox::stt::lecture_decoding_params("en", nullptr);
  params.n_threads = 1;
  // Random weights would fall back through every temperature, sampling the whole
  // vocabulary each time; one pass at temperature 0 builds and runs every graph.
  params.temperature_inc = 0.0f;
  const std::vector<float>& sound = base().sound;
  whisper_full_with_state(context, state, params, sound.data(), static_cast<int>(sound.size()));
  whisper_free_state(state);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
  BaseModel& model = base();
  std::ifstream in(QUELLVOX_FUZZ_BASE_MODEL, std::ios::binary);
  model.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (model.bytes.empty()) std::abort();
  find_structure(model);
  model.scratch = std::filesystem::temp_directory_path() / ("quellvox-model-fuzz-" + std::to_string(getpid()) + ".bin");
  // A quarter second of a 440 Hz tone.
  for (int i = 0; i < WHISPER_SAMPLE_RATE / 4; ++i) {
    model.sound.push_back(0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / WHISPER_SAMPLE_RATE));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = patched_model(data, size);
  const std::filesystem::path& scratch = base().scratch;
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  quellvox::Result<quellvox::stt::ModelHandle> model = quellvox::stt::read_whisper_model(scratch, 0);
  if (!model || !structure_changed(bytes)) return 0;
  std::istringstream file(bytes);
  if (quellvox::stt::check_model_file(file, kRunStateBytes)) run_once(model->get());
  return 0;
}
