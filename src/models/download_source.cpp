/*
 * Supplies the repository address fixed at build time by a macro; building without that macro
 * fails.
 */
#include "models/download_source.h"

#ifndef QUELLVOX_MODEL_REPOSITORY_URL
#error "QUELLVOX_MODEL_REPOSITORY_URL must name the model repository's base URL"
#endif

namespace quellvox::models {

DownloadSource model_repository() {
  return DownloadSource{.base_url = QUELLVOX_MODEL_REPOSITORY_URL};
}

}  // namespace quellvox::models
