// Records written as JSON text straight from the records, with no document in between: a
// snapshot of a whole system is hundreds of thousands of paths, and a document of it would cost
// several times the text. The text is byte for byte what serialising the document would give
// (json_encode.h builds that document; records_test.cpp holds the two together).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "base/string_set.h"
#include "commands/json.h"
#include "commands/json_record.h"

namespace keldrin {

// Where JSON text goes: appended to a string, handed on in pieces to an output (a pipe, a file)
// so that the whole text never needs to be in memory, or only counted.
class JsonWriter {
 public:
  // Takes a piece of text; false when the output is gone (the rest is then dropped).
  using Output = std::function<bool(std::string_view)>;

  // Appends to `text`.
  explicit JsonWriter(std::string& text) : text_(&text) {}
  // Hands the text to `output` whenever about `piece_length` bytes are waiting, and the rest at
  // finish(). `buffer` holds what waits.
  JsonWriter(std::string& buffer, Output output, std::size_t piece_length = 64 * 1024)
      : text_(&buffer), output_(std::move(output)), piece_length_(piece_length) {}
  // Writes nothing and adds the length of the text to `length`: a large answer's buffer is then
  // made once, of its final size, instead of being copied as it grows.
  explicit JsonWriter(std::size_t& length) : length_(&length) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void raw(std::string_view text) {
    if (length_) {
      *length_ += text.size();
      return;
    }
    text_->append(text);
    pass_on();
  }
  void raw(char c) {
    if (length_) {
      ++*length_;
    } else {
      text_->push_back(c);
    }
  }
  // A JSON string: quoted, with the escapes Boost.JSON's serialiser writes.
  void string(std::string_view text);
  void number(std::uint64_t n);
  void boolean(bool b) { raw(b ? std::string_view("true") : std::string_view("false")); }
  void null() { raw("null"); }
  // A value that is already a document (small answers: shell operations, errors).
  void value(const json::value& v);

  // Hands on what still waits (with an output). False when the output failed at any point.
  bool finish();

 private:
  void pass_on() {
    if (output_ && text_->size() >= piece_length_) flush();
  }
  void flush();

  std::string* text_ = nullptr;
  std::size_t* length_ = nullptr;
  Output output_;
  std::size_t piece_length_ = 0;
  bool failed_ = false;
};

// The length of `text` as a JSON string, quotes included.
std::size_t json_string_length(std::string_view text);

inline void write_json(JsonWriter& out, std::string_view v) {
  out.string(v);
}
inline void write_json(JsonWriter& out, const std::string& v) {
  out.string(v);
}
inline void write_json(JsonWriter& out, bool v) {
  out.boolean(v);
}
inline void write_json(JsonWriter& out, std::uint64_t v) {
  out.number(v);
}
inline void write_json(JsonWriter& out, std::monostate) {
  out.null();
}
inline void write_json(JsonWriter& out, const json::value& v) {
  out.value(v);
}

template <class T>
void write_json(JsonWriter& out, const std::optional<T>& v);
template <class T>
void write_json(JsonWriter& out, const std::vector<T>& v);
template <class T>
requires IsSet<T>::value void write_json(JsonWriter& out, const T& v);
template <JsonEnum T>
void write_json(JsonWriter& out, T v);
template <JsonRecord T>
void write_json(JsonWriter& out, const T& record);

template <class T>
void write_json(JsonWriter& out, const std::optional<T>& v) {
  if (v) {
    write_json(out, *v);
  } else {
    out.null();
  }
}

template <class Range>
void write_json_array(JsonWriter& out, const Range& items) {
  out.raw('[');
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.raw(',');
    first = false;
    write_json(out, item);
  }
  out.raw(']');
}

template <class T>
void write_json(JsonWriter& out, const std::vector<T>& v) {
  write_json_array(out, v);
}

template <class T>
requires IsSet<T>::value void write_json(JsonWriter& out, const T& v) {
  write_json_array(out, v);
}

template <JsonEnum T>
void write_json(JsonWriter& out, T v) {
  for (const auto& [value, text] : EnumTraits<T>::values) {
    if (value == v) return out.string(text);
  }
  out.null();
}

template <JsonRecord T>
void write_json(JsonWriter& out, const T& record) {
  out.raw('{');
  bool first = true;
  const auto field = [&](const auto& f) {
    if (!first) out.raw(',');
    first = false;
    out.string(f.key);
    out.raw(':');
    write_json(out, record.*(f.member));
  };
  std::apply([&](const auto&... f) { (field(f), ...); }, RecordTraits<T>::fields);
  out.raw('}');
}

}  // namespace keldrin
