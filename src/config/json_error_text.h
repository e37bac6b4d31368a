/*
 * Gives each JSON syntax or range failure one fixed message text, so every code path in the reader
 * that meets the same problem reports the same words.
 */
#pragma once

#include <string_view>

namespace quellvox::config {

// The messages of the JSON reading errors, worded as the original Rust program's JSON
// reader words them; the reader adds " at line N column M".
inline constexpr std::string_view kEofWhileParsingValue = "EOF while parsing a value";
inline constexpr std::string_view kEofWhileParsingString = "EOF while parsing a string";
inline constexpr std::string_view kEofWhileParsingList = "EOF while parsing a list";
inline constexpr std::string_view kEofWhileParsingObject = "EOF while parsing an object";
// Used when the next byte cannot start any value, such as a ']' where an element belongs.
inline constexpr std::string_view kExpectedSomeValue = "expected value";
// Used when a null, true or false literal has a wrong byte after its first letter.
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kKeyMustBeAString = "key must be a string";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
// Used for a raw byte below 0x20 inside a string.
inline constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
// The reader uses this both for a trailing surrogate with no lead and for a lead followed by an
// escape that is not a trailing one.
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kRecursionLimitExceeded = "recursion limit exceeded";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";

}  // namespace quellvox::config
