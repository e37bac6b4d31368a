#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quellvox::app_context {

// C++ definitions of "<name>", a std::span<const std::uint8_t> over the bytes, and of
// the array "<name>_bytes" behind it.
std::string byte_array_definition(std::string_view name, std::span<const std::uint8_t> bytes);

// Writes a generated source file whole; on failure no partial file is left behind.
Status write_generated_source(const std::string& path, std::string_view text);

}  // namespace quellvox::app_context
