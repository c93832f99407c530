// Boost.JSON is used header-only so that the MinGW build needs no Boost binaries.
#include <boost/json/src.hpp>

#include "commands/json.h"

namespace keldrin {

// A fresh monotonic arena per call, held by a shared pointer, so a document parsed with it keeps
// that arena alive until its last value is gone.
json::storage_ptr one_shot_storage() {
  return json::make_shared_resource<json::monotonic_resource>();
}

Expected<json::value, std::string> parse_json_text(std::string_view text,
                                                   json::storage_ptr storage) {
  json::parse_options options;
  options.max_depth = 128;
  // The parser's own scratch memory uses the default heap; reset then gives the resulting document
  // the caller's storage.
  json::stream_parser parser(json::storage_ptr(), options);
  parser.reset(std::move(storage));
  json::error_code ec;
  std::size_t consumed = parser.write(text.data(), text.size(), ec);
  // write alone accepts a cut-off document such as "{"; finish is what refuses it.
  if (!ec) parser.finish(ec);
  if (ec) {
    const std::string_view before = text.substr(0, std::min(consumed, text.size()));
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (before[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    const std::size_t column = before.size() - line_start + 1;
    return unexpected(ec.message() + " at line " + std::to_string(line) + " column " +
                      std::to_string(column));
  }
  return parser.release();
}

}  // namespace keldrin
