#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quellvox::stt {

// Decodes bytes as UTF-8, replacing each maximal ill-formed subsequence by one
// U+FFFD, as the Unicode standard recommends.
std::string decode_utf8_lossy(std::string_view bytes);

// Well-formed UTF-8 without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// The number of Unicode scalar values of well-formed UTF-8.
std::size_t count_characters(std::string_view text);

// Whether well-formed UTF-8 consists of one character, repeated (true when empty).
bool is_one_character_repeated(std::string_view text);

}  // namespace quellvox::stt
