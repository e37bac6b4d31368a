#include "byte_array_source.h"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>

namespace quellvox::app_context {

std::string byte_array_definition(std::string_view name, std::span<const std::uint8_t> bytes) {
  std::string text = fmt::format("constexpr std::uint8_t {}[{}] = {{", name, bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text += i % 24 == 0 ? "\n    " : "";
    text += fmt::format("{},", bytes[i]);
  }
  text += "\n};\n";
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
