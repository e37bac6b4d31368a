/*
 * os_error_text gives the system message and errno number for either an int or a std::error_code,
 * and os_error_diagnostic adds the symbolic name, as in ENOENT 2, EACCES 13, EAGAIN 11.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "platform/os_error.h"

namespace quellvox::platform {
namespace {

TEST(OsErrorText, ShowsTheSystemMessageAndNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::error_code(EACCES, std::generic_category())),
            "Permission denied (os error 13)");
}

TEST(OsErrorDiagnostic, ShowsTheMessageNumberAndSymbolicName) {
  EXPECT_EQ(os_error_diagnostic(EAGAIN), "Resource temporarily unavailable (os error 11, EAGAIN)");
}

}  // namespace
}  // namespace quellvox::platform
