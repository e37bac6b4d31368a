#include "platform/user_locale.h"

#include <clocale>
#include <cstring>

#include <langinfo.h>

namespace quellvox::platform {
namespace {

// glibc's name of the C and POSIX locales' character set.
constexpr const char* kAsciiCodeset = "ANSI_X3.4-1968";

}  // namespace

Status use_user_locale() {
  const bool supported = std::setlocale(LC_ALL, "") != nullptr;
  if (std::strcmp(nl_langinfo(CODESET), kAsciiCodeset) == 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  if (!supported) return Error{"Locale not supported by C library; using the C locale with UTF-8 characters"};
  return {};
}

}  // namespace quellvox::platform
