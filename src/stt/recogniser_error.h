#pragma once

#include <string>

namespace quellvox::stt {

// The name of the failure kind of a whisper_full_with_state return code other than 0,
// for example "FailedToEncode" or "GenericError(-6)".
std::string run_failure_kind(int code);

}  // namespace quellvox::stt
