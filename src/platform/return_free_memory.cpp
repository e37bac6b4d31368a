#include "platform/return_free_memory.h"

#include <malloc.h>

namespace quellvox::platform {

// glibc's malloc_trim walks every arena, not only the caller's, and releases the free
// pages inside them as well as the free space at their ends.
void return_free_memory() { ::malloc_trim(0); }

}  // namespace quellvox::platform
