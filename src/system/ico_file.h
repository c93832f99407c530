// The .ico file format (pure byte work): one icon image, written as a file a browser can show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace keldrin::sys {

// One icon image as the system hands it over, rows bottom-up as in a DIB.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;      // 4 bytes a pixel: blue, green, red, alpha
  std::vector<std::uint8_t> and_mask;  // 1 bit a pixel, set where the pixel is transparent;
                                       // each row padded to 4 bytes
};

// Bytes in a row of a DIB of `width` pixels at `bits_per_pixel`: rows are padded to 4 bytes.
constexpr std::size_t dib_stride(int width, int bits_per_pixel) {
  const auto bits = static_cast<std::size_t>(width) * static_cast<std::size_t>(bits_per_pixel);
  return (bits + 31) / 32 * 4;
}

// A black-and-white icon, which has no colour bitmap: its mask bitmap is twice as high, the AND
// mask above the XOR bitmap (so, bottom-up, the XOR rows come first). White where XOR is set,
// black where not; transparent where AND is set (also where the screen would be inverted, which
// a page cannot show). Empty when the sizes do not fit.
IconImage monochrome_icon(int width, int height, const std::vector<std::uint8_t>& mask_bitmap);

// A complete .ico file holding `image` alone at 32 bits a pixel. A colour bitmap without any
// alpha (an icon of 24 bits or fewer, drawn by its mask) takes its alpha from the mask: opaque
// where the AND bit is clear, and fully transparent (black) where it is set. Empty when the sizes
// do not fit (0 or more than 256 pixels a side, or buffers of the wrong length).
std::vector<std::uint8_t> ico_file(IconImage image);

}  // namespace keldrin::sys
