#pragma once

#include <cstdint>

namespace quellvox::models {

// How much of a declared body has arrived, in whole percent: the quotient first, then
// times 100, truncated (29 bytes of 100 give 28). `total` must not be 0.
std::uint32_t download_percentage(std::uint64_t downloaded, std::uint64_t total);

}  // namespace quellvox::models
