#pragma once

#include <string>

namespace quellvox::config {

// config.json as the program writes it with the default settings: 137 bytes.
inline const std::string kDefaultText =
    "{\n"
    "  \"port\": 19800,\n"
    "  \"active_model\": \"small\",\n"
    "  \"hotkey\": \"Super+Shift+C\",\n"
    "  \"language\": \"ko\",\n"
    "  \"auto_start\": false,\n"
    "  \"gpu_device\": 0\n"
    "}";

}  // namespace quellvox::config
