#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"

namespace quellvox::app_context {

// The bytes of a complete brotli stream (RFC 7932), decompressed.
Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace quellvox::app_context
