// libFuzzer entry: any bytes as the text of config.json. The reader gives a configuration
// or an error that ends with its position; a configuration it gives survives being
// written and read again unchanged.
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "config/app_config_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quellvox;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result<config::AppConfig> read = config::deserialize_app_config(text);
  if (!read) {
    static const std::regex position(".* at line [1-9][0-9]* column [0-9]+$");
    if (!std::regex_match(read.message(), position)) std::abort();
    return 0;
  }
  const Result<config::AppConfig> again = config::deserialize_app_config(config::write_config_text(*read));
  if (!again || *again != *read) std::abort();
  return 0;
}
