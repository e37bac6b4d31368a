#include "byte_array_source.h"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>

namespace quellvox::app_context {

std::string byte_array_definition(std::string_view name, std::span<const std::uint8_t> bytes) {
  // A string literal of octal escapes: g++ reads it many times faster than a list of
  // numbers (a 256 KiB picture: under a second instead of ten). The array keeps room for
  // the literal's closing zero, which the span leaves out.
  std::string text = fmt::format("constexpr std::uint8_t {}_bytes[{}] =", name, bytes.size() + 1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text += i % 64 == 0 ? (i == 0 ? "\n    \"" : "\"\n    \"") : "";
    text += fmt::format("\\{:o}", bytes[i]);
  }
  text += bytes.empty() ? " \"\";\n" : "\";\n";
  text += fmt::format("constexpr std::span<const std::uint8_t> {0}{{{0}_bytes, {1}}};\n", name, bytes.size());
  return text;
}

Status write_generated_source(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    std::remove(path.c_str());
    return Error{fmt::format("cannot write {}", path)};
  }
  return {};
}

}  // namespace quellvox::app_context
