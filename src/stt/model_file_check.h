#pragma once

#include <cstdint>
#include <istream>

#include "common/result.h"

namespace quellvox::stt {

// Walks a whisper.cpp model file before whisper.cpp reads it, and fails for a file that
// would stop the process inside ggml: the magic, hyper-parameters whisper.cpp can build
// a model of, mel filters and vocabulary that fit the file, tensor records ggml can
// size and whose data the file holds, and a decoding state that fits in `memory_bytes`
// (the machine's memory: a header may claim no more than whisper.cpp could be given).
// Seeks over the filter and tensor data instead of reading them. Leaves the stream's
// position anywhere; the reason names what does not fit.
Status check_model_file(std::istream& file, std::uint64_t memory_bytes);

}  // namespace quellvox::stt
