#pragma once

#include <string>
#include <string_view>

namespace quellvox::config {

// The texts the reading errors use for what they found, written the way the
// original Rust program's JSON reader writes them, so messages stay identical.

// Shortest digits that read back to the same double, in plain notation with
// ".0" for whole numbers up to 16 digits ("19800.0", "0.001", "-0.0") and in
// exponent notation otherwise ("1e20", "1.5e-7").
std::string rust_float_text(double value);

}  // namespace quellvox::config
