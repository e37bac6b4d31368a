#pragma once

#include <string>
#include <string_view>

namespace quellvox::ascii {

// The text with A-Z turned into a-z; every other byte stays as it is.
std::string to_lower(std::string_view text);

// Whether two texts are equal once A-Z and a-z count as the same.
bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace quellvox::ascii
