// Records kept in files of their own, in their wire form: written whole or not at all
// (sys::ReplacingFile), straight from the record without a document in between, and read back
// with the records' decoders.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.h"
#include "commands/json.h"
#include "commands/json_decode.h"
#include "commands/json_write.h"
#include "commands/wire.h"
#include "system/files.h"

namespace keldrin {

// Why a record file could not be written or read, as a sentence to show: the path and the
// system's reason or the decoder's.
using RecordFileResult = Expected<void, std::string>;

std::string record_write_failure(std::string_view path, const sys::RemoveError& error);

// The file's text parsed, with the reason it could not be (its path included).
Expected<json::value, std::string> read_json_file(const std::string& path);

template <class T>
RecordFileResult write_record_file(const std::string& path, const T& record) {
  sys::ReplacingFile file(path);
  std::string buffer;
  JsonWriter out(buffer, [&](std::string_view piece) { return file.write(piece); });
  write_json(out, record);
  // A failed piece is seen again by commit(), which then keeps the old file.
  (void)out.finish();
  if (auto placed = file.commit(); !placed) {
    return unexpected(record_write_failure(path, placed.error()));
  }
  return {};
}

template <class T>
Expected<T, std::string> read_record_file(const std::string& path) {
  auto document = read_json_file(path);
  if (!document) return unexpected(std::move(document).error());
  auto record = from_json<T>(*document);
  if (!record) return unexpected(path + ": " + std::move(record).error());
  return record;
}

}  // namespace keldrin
