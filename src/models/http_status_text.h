#pragma once

#include <string>

namespace quellvox::models {

// A status code as "<code> <reason phrase>", for example "404 Not Found"; a code
// without a standard phrase reads "<code> <unknown status code>".
std::string http_status_text(long code);

}  // namespace quellvox::models
