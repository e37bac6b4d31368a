#include "stt/whisper_model.h"

#include <whisper.h>

#include <ext/stdio_filebuf.h>

#include <cstring>
#include <istream>
#include <limits>

#include "log/log.h"
#include "platform/physical_memory.h"
#include "platform/regular_file.h"
#include "stt/model_file_check.h"

namespace quellvox::stt {

namespace {

// Every field set here: whisper.cpp's own defaults (flash attention on) are not used.
whisper_context_params engine_context_params(std::int32_t gpu_device) {
  whisper_context_params params{};
  params.use_gpu = true;
  params.flash_attn = false;
  params.gpu_device = gpu_device;
  params.dtw_token_timestamps = false;
  params.dtw_aheads_preset = WHISPER_AHEADS_NONE;
  params.dtw_n_top = -1;
  params.dtw_aheads = whisper_aheads{0, nullptr};
  params.dtw_mem_size = 128u * 1024u * 1024u;
  return params;
}

// Feeds a model file to whisper.cpp's loader. whisper.cpp's own file reader leaves a
// value unset when the file ends early, so an empty or cut-off file could pass for a
// model; this one fills what is missing with zeros and notes that the file was cut off.
// A complete file ends where the next tensor record would begin: the loader's first
// read past the end asks for that record's 4-byte dimension count and gets nothing, and
// it asks for two more 4-byte fields before it checks for the end.
class ModelFileReader {
 public:
  explicit ModelFileReader(std::istream& in) : in_(in) {}

  bool cut_off() const { return cut_off_; }

  whisper_model_loader loader() {
    whisper_model_loader loader{};
    loader.context = this;
    loader.read = &ModelFileReader::read;
    loader.eof = &ModelFileReader::eof;
    loader.close = &ModelFileReader::close;
    return loader;
  }

 private:
  static constexpr std::size_t kFieldSize = 4;
  static constexpr int kFieldsAfterEnd = 2;

  static std::size_t read(void* self, void* output, std::size_t size) {
    auto& reader = *static_cast<ModelFileReader*>(self);
    reader.in_.read(static_cast<char*>(output), static_cast<std::streamsize>(size));
    const auto got = static_cast<std::size_t>(reader.in_.gcount());
    if (got < size) {
      std::memset(static_cast<char*>(output) + got, 0, size - got);
      reader.note_short_read(got, size);
    }
    return size;
  }

  static bool eof(void* self) { return static_cast<ModelFileReader*>(self)->in_.eof(); }
  // The caller owns the file and closes it.
  static void close(void*) {}

  void note_short_read(std::size_t got, std::size_t size) {
    if (!ended_) {
      ended_ = true;
      if (got != 0 || size != kFieldSize) cut_off_ = true;
    } else if (size != kFieldSize || ++reads_after_end_ > kFieldsAfterEnd) {
      cut_off_ = true;
    }
  }

  std::istream& in_;
  bool ended_ = false;
  int reads_after_end_ = 0;
  bool cut_off_ = false;
};

}  // namespace

Result<ModelHandle> read_whisper_model(const std::filesystem::path& path, std::int32_t gpu_device) {
  const Error init_error{"Failed to load whisper model: InitError"};
  // Opened once: the check below and whisper.cpp read the same file, and a FIFO or a
  // device in its place is refused before anything waits on it.
  Result<platform::RegularFile> opened = platform::RegularFile::open(path);
  if (!opened) {
    log::warn(log::target::kStt, "Rejected model file {}: {}", path.string(), opened.message());
    return init_error;
  }
  __gnu_cxx::stdio_filebuf<char> buffer(opened->release(), std::ios::in | std::ios::binary);
  std::istream file(&buffer);
  // A decoding state larger than the machine's memory could never be allocated; one
  // that fits may be, whatever the file's size.
  const std::uint64_t memory = platform::physical_memory_bytes().value_or(std::numeric_limits<std::uint64_t>::max());
  if (Status checked = check_model_file(file, memory); !checked) {
    log::warn(log::target::kStt, "Rejected model file {}: {}", path.string(), checked.message());
    return init_error;
  }
  file.clear();
  file.seekg(0);
  ModelFileReader reader(file);
  whisper_model_loader loader = reader.loader();
  whisper_context* context = whisper_init_with_params_no_state(&loader, engine_context_params(gpu_device));
  if (context == nullptr) return init_error;
  ModelHandle model(context, whisper_free);
  if (reader.cut_off()) return init_error;
  return model;
}

}  // namespace quellvox::stt
