/*
 * Both checks look a backend up by name in ggml's registry. Only the second also asks it for its
 * device count.
 */
#include "stt/ggml_backends.h"

#include <ggml-backend.h>

namespace quellvox::stt {

bool build_carries_backend(const char* name) { return ggml_backend_reg_by_name(name) != nullptr; }

bool backend_finds_device(const char* name) {
  ggml_backend_reg_t backend = ggml_backend_reg_by_name(name);
  return backend != nullptr && ggml_backend_reg_dev_count(backend) > 0;
}

}  // namespace quellvox::stt
