#pragma once

#include <span>

// The sliding-window size that a Brotli stream's header declares (RFC 7932, section 9.1),
// or 0 when the header is not one of the standard forms.
inline int declared_window_bits(std::span<const unsigned char> stream) {
  if (stream.size() < 1) return 0;
  const unsigned bits = stream[0] | (stream.size() > 1 ? stream[1] << 8 : 0);
  if ((bits & 1) == 0) return 16;
  const unsigned n = (bits >> 1) & 7;
  if (n != 0) return 17 + static_cast<int>(n);
  const unsigned m = (bits >> 4) & 7;
  if (m == 1) return 0;  // the large-window extension, not standard Brotli
  return m == 0 ? 17 : 8 + static_cast<int>(m);
}
