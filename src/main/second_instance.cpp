/*
 * Gives later launches a handler that takes their arguments and does nothing.
 */
#include "main/second_instance.h"

namespace quellvox::app {

void on_second_instance(std::vector<std::string>, std::string) {}

}  // namespace quellvox::app
