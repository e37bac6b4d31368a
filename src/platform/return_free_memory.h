#pragma once

namespace quellvox::platform {

// Gives the memory that the C library holds free, in every thread's heap, back to the
// system. Freed blocks otherwise stay with the process for good, counted in its resident
// size, waiting to be reused. Takes a few milliseconds after a transcription; call it
// where the process has nothing else to do.
void return_free_memory();

}  // namespace quellvox::platform
