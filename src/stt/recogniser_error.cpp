/*
 * Names the failure kind of a nonzero whisper_full_with_state return code, falling back to
 * GenericError with the code.
 */
#include "stt/recogniser_error.h"

#include <fmt/format.h>

namespace quellvox::stt {

std::string run_failure_kind(int code) {
  switch (code) {
    case -1: return "UnableToCalculateSpectrogram";
    case 7: return "FailedToEncode";
    case 8: return "FailedToDecode";
    default: return fmt::format("GenericError({})", code);
  }
}

}  // namespace quellvox::stt
