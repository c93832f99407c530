/*
 * Turns icon bitmaps into 32-bit images and serializes them as single-image ICO files.
 * monochrome_icon reads a two-half 1-bit bitmap: the first half marks white pixels and the second
 * half is the AND mask of transparent ones. It produces BGRA pixels plus that AND mask, and
 * ico_file writes such an IconImage behind an ICONDIR, one entry and a 40-byte BITMAPINFOHEADER.
 * Both accept sizes from 1 to 256 in each direction, take their row stride from dib_stride, and
 * return an empty result when the input's sizes do not match.
 */
#include "system/ico_file.h"

#include <algorithm>

namespace keldrin::sys {
namespace {

bool icon_size_fits(int width, int height) {
  return width > 0 && width <= 256 && height > 0 && height <= 256;
}

bool mask_bit(const std::vector<std::uint8_t>& rows, std::size_t stride, int x, int y) {
  // The most significant bit comes first: x = 10 reads byte 1 of the row with mask 0x80 >> 2 =
  // 0x20.
  return (rows[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) / 8] &
          (0x80 >> (x % 8))) != 0;
}

// Little-endian: put_u32 of 0x12345678 writes the bytes 78 56 34 12.
void put_u16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put_u16(out, value & 0xFFFF);
  put_u16(out, value >> 16);
}

}  // namespace

IconImage monochrome_icon(int width, int height, const std::vector<std::uint8_t>& mask_bitmap) {
  const std::size_t stride = dib_stride(width, 1);
  const std::size_t half = stride * static_cast<std::size_t>(height);
  // With stride s and height h, the bitmap must be exactly 2·s·h bytes.
  if (!icon_size_fits(width, height) || mask_bitmap.size() != 2 * half) return {};
  IconImage image{width, height, {}, {}};
  image.and_mask.assign(mask_bitmap.begin() + static_cast<std::ptrdiff_t>(half), mask_bitmap.end());
  image.bgra.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool transparent = mask_bit(image.and_mask, stride, x, y);
      // A masked pixel becomes fully transparent whatever its first-half bit says. An unmasked one
      // is opaque white when its bit is set and opaque black otherwise.
      const std::uint8_t level = !transparent && mask_bit(mask_bitmap, stride, x, y) ? 0xFF : 0;
      const std::uint8_t alpha = transparent ? 0 : 0xFF;
      image.bgra.insert(image.bgra.end(), {level, level, level, alpha});
    }
  }
  return image;
}

// The image is taken by value because its pixels may be rewritten before they are written out.
std::vector<std::uint8_t> ico_file(IconImage image) {
  if (!icon_size_fits(image.width, image.height)) return {};
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  const std::size_t stride = dib_stride(image.width, 1);
  if (image.bgra.size() != width * height * 4 || image.and_mask.size() != stride * height) {
    return {};
  }
  bool has_alpha = false;
  // Only an image whose alpha bytes are all zero takes its alpha from the AND mask.
  for (std::size_t i = 3; i < image.bgra.size(); i += 4) has_alpha = has_alpha || image.bgra[i];
  if (!has_alpha) {
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        std::uint8_t* pixel = &image.bgra[(static_cast<std::size_t>(y) * width + x) * 4];
        if (mask_bit(image.and_mask, stride, x, y)) {
          // A masked pixel becomes 0,0,0,0 and every other pixel becomes opaque, so the AND mask
          // decides transparency as in images without alpha.
          std::fill_n(pixel, 4, 0);
        } else {
          pixel[3] = 0xFF;
        }
      }
    }
  }

  // The image data starts at offset 22, right after the 6-byte directory and its single 16-byte
  // entry.
  constexpr std::uint32_t kDirectoryLength = 6 + 16;  // ICONDIR and one ICONDIRENTRY
  constexpr std::uint32_t kHeaderLength = 40;         // BITMAPINFOHEADER
  // For a 16×16 image with mask stride s, this comes to 40 + 1024 + 16·s bytes.
  const auto image_length =
      static_cast<std::uint32_t>(kHeaderLength + image.bgra.size() + image.and_mask.size());
  std::vector<std::uint8_t> out;
  out.reserve(kDirectoryLength + image_length);
  put_u16(out, 0);  // reserved
  put_u16(out, 1);  // an icon, not a cursor
  put_u16(out, 1);  // one image
  // The image's entry: width and height (0 means 256), no palette, reserved, planes, bits.
  out.push_back(static_cast<std::uint8_t>(image.width % 256));
  out.push_back(static_cast<std::uint8_t>(image.height % 256));
  out.push_back(0);
  out.push_back(0);
  put_u16(out, 1);
  put_u16(out, 32);
  put_u32(out, image_length);
  put_u32(out, kDirectoryLength);
  // The image is a DIB without its file header; its height counts the XOR and the AND rows.
  put_u32(out, kHeaderLength);
  put_u32(out, static_cast<std::uint32_t>(image.width));
  // The doubled height covers the colour rows followed by the AND rows.
  put_u32(out, static_cast<std::uint32_t>(image.height) * 2);
  put_u16(out, 1);
  put_u16(out, 32);
  put_u32(out, 0);  // BI_RGB
  put_u32(out, static_cast<std::uint32_t>(image.bgra.size() + image.and_mask.size()));
  // These are the horizontal and vertical resolution, colours used and important colours, all left
  // at 0.
  for (int i = 0; i < 4; ++i) put_u32(out, 0);  // resolution, palette sizes
  out.insert(out.end(), image.bgra.begin(), image.bgra.end());
  out.insert(out.end(), image.and_mask.begin(), image.and_mask.end());
  return out;
}

}  // namespace keldrin::sys
