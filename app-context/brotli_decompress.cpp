/*
 * Decompresses a whole in-memory brotli stream in one call. All input is handed to the decoder at
 * once, and output is drained in 16 KiB chunks until the decoder reports the end of the stream. A
 * truncated or damaged stream comes back as an Error, and only a failure to create the decoder
 * throws.
 */
#include "brotli_decompress.h"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <memory>
#include <new>

namespace quellvox::app_context {

Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
  // The custom deleter frees the decoder on every return path.
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) {
    throw std::bad_alloc();
  }
  std::string output;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  // Each pass fills one chunk. For example, 40000 bytes of output come as 16384 and 16384 with
  // NEEDS_MORE_OUTPUT, then 7232 with SUCCESS.
  while (true) {
    std::uint8_t chunk[16384];
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // What was written is appended before the result is checked, so the final partial chunk is
    // kept.
    output.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return output;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The whole input was given at once, so a request for more means the stream stops short.
        return Error{"brotli data ends before the end of its stream"};
      case BROTLI_DECODER_RESULT_ERROR:
        return Error{fmt::format("brotli data is damaged: {}",
                                 BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())))};
    }
  }
}

}  // namespace quellvox::app_context
