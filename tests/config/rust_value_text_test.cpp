/*
 * Checks that rust_float_text gives the shortest digits that round-trip, keeps ".0" on integral
 * values and the sign of -0.0, and switches to exponent form, with no plus sign or padding, from
 * 1e16 up and below 1e-5.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "config/rust_value_text.h"

namespace quellvox::config {
namespace {

TEST(RustFloatText, WritesShortestDigitsInRustsNotation) {
  struct Case {
    double value;
    std::string text;
  } cases[] = {
      {19800.0, "19800.0"},
      {-19800.0, "-19800.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e20, "1e20"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {1234567890123456.7, "1234567890123456.8"},
      {0.0001, "0.0001"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  for (const Case& c : cases) EXPECT_EQ(rust_float_text(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace quellvox::config
