/*
 * Wraps the catalogue lookup so that an unknown name becomes an Error that carries the name.
 */
#include "models/model_catalog.h"

#include <fmt/format.h>

namespace quellvox::models {

Result<const ModelEntry*> known_model(std::string_view name) {
  const ModelEntry* entry = find_model(name);
  if (entry == nullptr) return Error{fmt::format("Unknown model: {}", name)};
  return entry;
}

}  // namespace quellvox::models
