#pragma once

#include <string>
#include <string_view>

#include "stt/transcription.h"

namespace quellvox::server {

// The session's replies, each the text of one text frame.
std::string ready_reply();
std::string processing_reply();
std::string final_reply(const stt::TranscriptionResult& result);
std::string error_reply(std::string_view message);

}  // namespace quellvox::server
