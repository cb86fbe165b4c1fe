/*
 * Unpacks a whole Brotli stream in one call and accepts it only if the output has exactly the
 * expected length.
 */
#include <brotli/decode.h>

#include "vel/assets/asset_table.hpp"

namespace vel::assets {

Result<std::string> decompress(std::span<const unsigned char> brotli, std::size_t size) {
  // One extra byte of room shows a stream that is longer than recorded.
  std::string out(size + 1, '\0');
  // Goes in as the room available and comes back as the number of bytes written.
  std::size_t decoded = out.size();
  const BrotliDecoderResult r = BrotliDecoderDecompress(
      brotli.size(), brotli.data(), &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS) {
    return fail(CoreError::internal(r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT
                                        ? "embedded asset is longer than its recorded size"
                                        : "embedded asset is not a valid Brotli stream"));
  }
  // With a recorded size of 10 the buffer holds 11, so outputs of 9 or 11 bytes both decode and
  // are refused here.
  if (decoded != size) return fail(CoreError::internal("embedded asset does not have its recorded size"));
  out.resize(size);
  return out;
}

}  // namespace vel::assets
