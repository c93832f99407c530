#include "system/icons.h"

#include <windows.h>

#include <string>
#include <utility>

#include "system/handles.h"
#include "system/ico_file.h"
#include "system/wide.h"

namespace keldrin::sys {
namespace {

// The rows of a bitmap as a bottom-up DIB of `bits` a pixel (32, or 1 for a mask).
std::optional<std::vector<std::uint8_t>> dib_rows(HDC dc, HBITMAP bitmap, int width, int height,
                                                  WORD bits) {
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[2];  // the palette of a 1-bit DIB, written by GetDIBits
  } info{};
  info.header.biSize = sizeof info.header;
  info.header.biWidth = width;
  info.header.biHeight = height;  // positive: bottom-up, as .ico files keep their rows
  info.header.biPlanes = 1;
  info.header.biBitCount = bits;
  info.header.biCompression = BI_RGB;
  std::vector<std::uint8_t> rows(dib_stride(width, bits) * static_cast<std::size_t>(height));
  if (::GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), rows.data(),
                  reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) != height) {
    return std::nullopt;
  }
  return rows;
}

std::optional<IconImage> icon_image(HICON icon) {
  ICONINFO info{};
  if (!::GetIconInfo(icon, &info)) return std::nullopt;
  // GetIconInfo hands over copies of both bitmaps, which the caller deletes.
  const UniqueBitmap color(info.hbmColor);
  const UniqueBitmap mask(info.hbmMask);
  BITMAP mask_size{};
  if (!mask || !::GetObjectW(mask.get(), sizeof mask_size, &mask_size)) return std::nullopt;
  const int width = mask_size.bmWidth;
  // A black-and-white icon has no colour bitmap; its mask holds the XOR bitmap as well.
  const int height = color ? mask_size.bmHeight : mask_size.bmHeight / 2;
  if (width <= 0 || width > 256 || height <= 0 || height > 256) return std::nullopt;
  const UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
  if (!dc) return std::nullopt;

  if (!color) {
    auto rows = dib_rows(dc.get(), mask.get(), width, 2 * height, 1);
    if (!rows) return std::nullopt;
    return monochrome_icon(width, height, *rows);
  }
  auto pixels = dib_rows(dc.get(), color.get(), width, height, 32);
  auto and_mask = dib_rows(dc.get(), mask.get(), width, height, 1);
  if (!pixels || !and_mask) return std::nullopt;
  return IconImage{width, height, std::move(*pixels), std::move(*and_mask)};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> extract_icon_file(std::string_view path, int index,
                                                           int size) {
  if (size <= 0 || size > 256) return std::nullopt;
  // PrivateExtractIconsW rather than ExtractIconExW: it takes the size asked for, not the
  // system's large-icon metric, which follows the display's scaling. Both read the file's
  // resources as data (mapped, or loaded as a data file): neither an executable's entry point
  // nor a DLL's DllMain runs, and no DLL it imports is loaded. A negative index is a resource id.
  HICON extracted = nullptr;
  UINT id = 0;
  const UINT count = ::PrivateExtractIconsW(to_wide(path).c_str(), index, size, size, &extracted,
                                            &id, 1, LR_DEFAULTCOLOR);
  const UniqueIcon icon(extracted);
  // 0xFFFFFFFF: the file could not be opened.
  if (count == 0 || count == 0xFFFFFFFF || !icon) return std::nullopt;
  auto image = icon_image(icon.get());
  if (!image) return std::nullopt;
  std::vector<std::uint8_t> file = ico_file(std::move(*image));
  if (file.empty()) return std::nullopt;
  return file;
}

}  // namespace keldrin::sys
