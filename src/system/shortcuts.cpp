/*
 * Reads a .lnk file's raw bytes, loads them into the shell's link object through an in-memory
 * stream, and asks that object for the target path as stored, which is then environment-expanded.
 * The COM scope, the link object, its persistence interface and the stream all live for one call
 * only.
 */
#include "system/shortcuts.h"

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <vector>

#include "system/environment.h"
#include "system/files.h"
#include "system/handles.h"
#include "system/wide.h"

namespace keldrin::sys {

std::optional<std::string> shortcut_target(std::string_view path) {
  // Loaded from the file's bytes: the shell's own loading of a file may try to find a moved
  // target, which is not a question for a scan.
  const auto bytes = read_file(path);
  // An empty file is turned away before COM is started or any object is created.
  if (!bytes || bytes->empty()) return std::nullopt;
  const ComScope com(COINIT_MULTITHREADED);
  UniqueCom<IShellLinkW> link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.put())))) {
    return std::nullopt;
  }
  UniqueCom<IPersistStream> persist;
  if (FAILED(link.get()->QueryInterface(IID_IPersistStream,
                                        reinterpret_cast<void**>(persist.put())))) {
    return std::nullopt;
  }
  // A movable global block, because CreateStreamOnHGlobal builds its stream on such a memory
  // handle.
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes->size());
  if (memory == nullptr) return std::nullopt;
  if (void* data = ::GlobalLock(memory)) {
    std::copy(bytes->begin(), bytes->end(), static_cast<std::uint8_t*>(data));
    ::GlobalUnlock(memory);
  }
  UniqueCom<IStream> stream;
  // With TRUE the stream frees the block when it is released, so the code frees it only when the
  // stream could not be made.
  if (FAILED(::CreateStreamOnHGlobal(memory, TRUE, stream.put()))) {
    ::GlobalFree(memory);
    return std::nullopt;
  }
  if (FAILED(persist.get()->Load(stream.get()))) return std::nullopt;
  // 32,768 wide characters holds the longest extended-length Windows path plus its terminator.
  std::vector<wchar_t> target(32'768, L'\0');
  // SLGP_RAWPATH returns the path without expanding environment references, so expand_environment
  // does that afterwards; any answer other than S_OK, or an empty path, counts as no target.
  if (link.get()->GetPath(target.data(), static_cast<int>(target.size()), nullptr, SLGP_RAWPATH) !=
          S_OK ||
      target[0] == L'\0') {
    return std::nullopt;
  }
  return expand_environment(from_wide(target.data()));
}

}  // namespace keldrin::sys
