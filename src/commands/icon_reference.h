// A registration's DisplayIcon text read as a file and an icon in it (pure text rules).
#pragma once

#include <string>
#include <string_view>

namespace keldrin {

struct IconReference {
  std::string path;
  int index = 0;  // counts the file's icons from 0; negative: the resource id of the icon
};

// "C:\App\app.exe,0", "\"C:\App\app.dll\",-101", "\"C:\App\app.exe,2\"", "C:\App\app.ico": blanks
// and quotes around the whole are removed; the part after the last comma is the index when it
// is an integer (blanks around it allowed), and the whole text is the path when it is not ("C:\My
// Apps,v2\app.exe"); blanks and quotes around the path are removed too. The path is not checked.
IconReference split_icon_reference(std::string_view text);

// Whether an icon may be read from `path` (environment references already expanded): a clean
// path (sys::is_clean_path) on a drive of this machine, "X:\..." or "\\?\X:\...". A relative path
// would be looked for in Keldrin's own folder, the current folder and along PATH; a share
// ("\\server\share\...") would hold up every command behind the icon while the server does not
// answer, and is sent the user's credentials when it does.
bool is_icon_path_acceptable(std::string_view path);

}  // namespace keldrin
