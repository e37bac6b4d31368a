#pragma once

#include <string>
#include <vector>

namespace quellvox::app {

// What a later launch hands the running instance: its arguments (its program path
// first) and its working folder. The running instance ignores both: it shows nothing,
// logs nothing and changes nothing.
void on_second_instance(std::vector<std::string> arguments, std::string working_folder);

}  // namespace quellvox::app
