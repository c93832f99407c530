#include "commands/record_files.h"

#include "commands/app_error.h"

namespace keldrin {

std::string record_write_failure(std::string_view path, const sys::RemoveError& error) {
  return std::string(path) + ": " + removal_reason(error, path);
}

Expected<json::value, std::string> read_json_file(const std::string& path) {
  const auto bytes = sys::read_file(path);
  if (!bytes) return unexpected(path + ": " + sys::os_error_text(bytes.error()));
  // Taken in large blocks and given back at once: a snapshot is hundreds of thousands of texts,
  // which the decoder copies out of the document.
  auto document =
      parse_json_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                      one_shot_storage());
  if (!document) return unexpected(path + ": " + std::move(document).error());
  return document;
}

}  // namespace keldrin
